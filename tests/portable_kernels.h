// The shared screen and the 16-bit formats' divisions at every vector kernel's geometry, on lanes
// of plain arrays: the same tiles, rows, tolerance and lane widths as the native kernels, on every
// machine, whichever instruction sets it has.
#pragma once

#include <span>

#include "quotient_search.h"

// For binary32 and binary64, one screen each for 32 lanes x 14 rows (AVX-512), 16 x 7 (AVX2),
// 8 x 7 with SSE2's bias and signed minimum, 8 x 10 (NEON) and 8 x 6 (WebAssembly's SIMD); for
// binary16 and bfloat16, the divisions in 4 binary32 lanes (SSE2, NEON, WebAssembly), 8 (AVX2)
// and 16 (AVX-512).
std::span<const SearchKernel> portable_kernels(Format format = Format::Binary32);
