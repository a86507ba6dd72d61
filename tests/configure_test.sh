#!/bin/sh
# Configures the project as a user would, in a scratch folder, and checks that no optimised build
# type ends up without optimisation.
#   configure_test.sh plain SOURCE WORK
#     a configure with no options builds the program alone, optimised, and says the tests are off;
#   configure_test.sh empty-release-flags SOURCE WORK
#     a Release configure whose flags were emptied is refused, and the message says how to mend it;
#   configure_test.sh short-optimisation-flags SOURCE WORK
#     a Release configure whose flag is -O (that is, -O1) or -Ofast is taken as optimised;
#   configure_test.sh windows-after-missing-compiler SOURCE WORK
#     the Windows configure, run once before MinGW-w64 can be found and again after, gives an
#     optimised build.
set -u
case=$1 source=$2 work=$3
rm -rf "$work" && mkdir -p "$work" || exit 1
fail() { echo "FAIL: $*"; exit 1; }

case $case in
plain)
    cmake -S "$source" -B "$work/build" >"$work/log" 2>&1 || fail "the plain configure failed: $(cat "$work/log")"
    grep -q "Tests are off: configure with -DBUILD_TESTING=ON" "$work/log" || fail "it does not say the tests are off"
    grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$work/build/CMakeCache.txt" || fail "the build type is not Release"
    grep -E -q '^CMAKE_CXX_FLAGS_RELEASE:[A-Z]*=.*-O[123s]' "$work/build/CMakeCache.txt" || fail "not optimised"
    ;;
empty-release-flags)
    cmake -S "$source" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE= \
        >"$work/log" 2>&1 && fail "a Release build without -O was configured"
    grep -q -- "--fresh" "$work/log" || fail "the refusal does not say how to mend it: $(cat "$work/log")"
    ;;
short-optimisation-flags)
    for flag in -O -Ofast; do
        rm -rf "$work/build"
        cmake -S "$source" -B "$work/build" -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=$flag" \
            >"$work/log" 2>&1 || fail "a Release build with $flag was refused: $(cat "$work/log")"
    done
    ;;
windows-after-missing-compiler)
    # A PATH with every program but MinGW-w64's, and no search of the system folders, stand in
    # for a machine where it is not installed yet.
    mkdir "$work/bin"
    for program in /usr/bin/*; do
        case $program in *mingw32*) ;; *) ln -s "$program" "$work/bin/" ;; esac
    done
    configure() {
        cmake -S "$source" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-w64-x86_64.cmake" \
            -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF
    }
    PATH="$work/bin" configure >"$work/first.log" 2>&1 && fail "configured without the cross compiler"
    configure >"$work/second.log" 2>&1 || fail "the second configure failed: $(cat "$work/second.log")"
    grep -E -q '^CMAKE_CXX_FLAGS_RELEASE:[A-Z]*=.*-O[123s]' "$work/build/CMakeCache.txt" ||
        fail "the Windows build is not optimised: $(grep CMAKE_CXX_FLAGS_RELEASE "$work/build/CMakeCache.txt")"
    ;;
*)
    fail "no case $case"
    ;;
esac
rm -rf "$work"
