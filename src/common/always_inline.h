// CORVEL_INLINE marks a small function that must be inlined wherever it is
// called, whatever the inliner weighs (bench/README.md).
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define CORVEL_INLINE __attribute__((always_inline)) inline
#else
#define CORVEL_INLINE inline
#endif
