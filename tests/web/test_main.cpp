// The tests' main, in the executable itself: wasi-libc's start code reaches main through a weak
// reference, which does not pull gtest_main's member out of its archive.
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
