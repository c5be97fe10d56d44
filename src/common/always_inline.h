// CORVEL_INLINE marks a small function that must be inlined wherever it is
// called: GCC's inliner weighs a function's size against the growth of its
// callers, and under link-time optimisation kept the AES round as a call
// whose words pass through memory (bench/README.md).
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define CORVEL_INLINE __attribute__((always_inline)) inline
#else
#define CORVEL_INLINE inline
#endif
