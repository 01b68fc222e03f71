#pragma once

// Whether the engines take their SSE2 paths: SORDEL_SSE2 is 1 where the compiler targets SSE2 and the build
// leaves SIMD on (the CMake option SORDEL_SIMD, which gives every file of the product, its tests and tools the
// definition SORDEL_SIMD=1 or 0), else 0 and every stage runs its portable form. The two give the same output
// bit for bit; `make test` builds both and compares them. Test SORDEL_SSE2, never the compiler's own macro.

#if !defined(SORDEL_SIMD)
#error "SORDEL_SIMD must be defined (1 or 0) by the build"
#endif

#if SORDEL_SIMD && defined(__SSE2__)
#define SORDEL_SSE2 1
#include <emmintrin.h>
#else
#define SORDEL_SSE2 0
#endif
