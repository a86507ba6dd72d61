// The shared screen at every vector kernel's geometry, on lanes of plain arrays: the same tiles,
// rows and tolerance as the native kernels, on every machine, whichever instruction sets it has.
#pragma once

#include <span>

#include "quotient_search.h"

// One kernel each for 32 lanes x 14 rows (AVX-512), 16 x 7 (AVX2), 8 x 7 with SSE2's bias and
// signed minimum, 8 x 10 (NEON) and 8 x 6 (WebAssembly's SIMD).
std::span<const SearchKernel> portable_kernels();
