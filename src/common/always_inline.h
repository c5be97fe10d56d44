// CORVEL_INLINE marks a small function that must be inlined wherever it is
// called. GCC's inliner weighs a function's size against the growth of its
// callers; under link-time optimisation it kept the AES round, about a
// hundred instructions, as a call, and the calls with their words passed
// through memory were a fifth of a short text's seal.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define CORVEL_INLINE __attribute__((always_inline)) inline
#else
#define CORVEL_INLINE inline
#endif
