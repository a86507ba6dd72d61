#!/bin/sh
# Builds the program as a user would, with flags that let the compiler rewrite binary32
# arithmetic, and checks that it still prints the whole answer: natively, and on an emulated
# SSE2-only CPU, where a division rewritten as a reciprocal and a multiply showed first.
#   float_flags_test.sh SOURCE WORK COMPILER environment|cache FLAGS [QEMU]
# The flags are given as CXXFLAGS (environment) or as -DCMAKE_CXX_FLAGS (cache).
set -u
source=$1 work=$2 compiler=$3 how=$4 flags=$5 qemu=${6:-}
rm -rf "$work" && mkdir -p "$work" || exit 1
fail() { echo "FAIL: $compiler with $flags ($how): $*"; exit 1; }

# The answer, from what is known of it: the numerators 14130 to 14277, each with 7i - 1.
i=14130
while [ "$i" -le 14277 ]; do
    echo "$i $((7 * i - 1))"
    i=$((i + 1))
done >"$work/expected"

case $how in
environment) CXX=$compiler CXXFLAGS=$flags cmake -S "$source" -B "$work/build" -DBUILD_TESTING=OFF ;;
cache) CXX=$compiler cmake -S "$source" -B "$work/build" -DBUILD_TESTING=OFF "-DCMAKE_CXX_FLAGS=$flags" ;;
*) fail "no way $how to give the flags" ;;
esac >"$work/log" 2>&1 || fail "configure failed: $(cat "$work/log")"
cmake --build "$work/build" --target quotient-search >>"$work/log" 2>&1 || fail "build failed: $(cat "$work/log")"

"$work/build/quotient-search" >"$work/native" || fail "the program failed"
cmp -s "$work/native" "$work/expected" || fail "$(wc -l <"$work/native") lines of the 148, natively"
if [ -n "$qemu" ]; then
    "$qemu" -cpu Nehalem "$work/build/quotient-search" >"$work/nehalem" || fail "the program failed on Nehalem"
    cmp -s "$work/nehalem" "$work/expected" || fail "$(wc -l <"$work/nehalem") lines of the 148 on Nehalem"
fi
echo "$compiler with $flags ($how): the 148 lines"
rm -rf "$work"
