// The search as two plain loops, the yardstick for the program's speed.
#include <cstdio>

int main()
{
    const float reference = 14277.0f / 99938.0f;
    for (int i = 1; i <= 100000; ++i)
        for (int j = 1; j <= 100000; ++j)
            if (static_cast<float>(i) / static_cast<float>(j) == reference)
                std::printf("%d %d\n", i, j);
    return 0;
}
