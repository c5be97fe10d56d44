// The carry-less operations that the PCLMULQDQ and VPCLMULQDQ GHASH kernels
// share, on one block in an XMM register. x86-64 only; every function carries
// its target attribute, so the library still runs on processors without the
// instructions as long as the dispatch never calls the kernels there.
//
// A block is held as a 128-bit integer read big-endian from its bytes, so that
// bit 127 is the first bit of the block, the coefficient of x^0. The
// carry-less product of two such integers is then the reversed polynomial
// product shifted right by one; the shift is folded into H (see twist), and
// fold reduces the 256-bit product with x^128 = x^7 + x^2 + x + 1.
#pragma once

#if defined(__x86_64__) || defined(_M_X64)
#define CORVEL_GHASH_CLMUL 1

#include <immintrin.h>

#include <cstdint>

#define CORVEL_CLMUL_TARGET __attribute__((target("pclmul,ssse3")))

namespace corvel::ghash_clmul_ops {

// The byte order of a block reversed, for _mm_shuffle_epi8.
CORVEL_CLMUL_TARGET inline __m128i byte_reverse() {
    return _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}

// A block is loaded as two 8-byte halves: the engine writes its blocks in
// 8-byte words just before it hashes them, and a 16-byte load over two such
// stores would wait for them to reach the cache.
CORVEL_CLMUL_TARGET inline __m128i load_block_be(const std::uint8_t* p) {
    const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    const __m128i high = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 8));
    return _mm_shuffle_epi8(_mm_unpacklo_epi64(low, high), byte_reverse());
}

CORVEL_CLMUL_TARGET inline void store_block_be(__m128i v, std::uint8_t* p) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_shuffle_epi8(v, byte_reverse()));
}

// multiply_add adds the unreduced 256-bit carry-less product a • b into
// hi:lo (Karatsuba: three multiplies, the middle one of the halves' sums).
CORVEL_CLMUL_TARGET inline void multiply_add(__m128i a, __m128i b, __m128i& lo, __m128i& hi) {
    const __m128i low = _mm_clmulepi64_si128(a, b, 0x00);
    const __m128i high = _mm_clmulepi64_si128(a, b, 0x11);
    const __m128i sums = _mm_clmulepi64_si128(_mm_xor_si128(a, _mm_shuffle_epi32(a, 0x4E)),
                                              _mm_xor_si128(b, _mm_shuffle_epi32(b, 0x4E)), 0x00);
    const __m128i middle = _mm_xor_si128(sums, _mm_xor_si128(low, high));
    lo = _mm_xor_si128(lo, _mm_xor_si128(low, _mm_slli_si128(middle, 8)));
    hi = _mm_xor_si128(hi, _mm_xor_si128(high, _mm_srli_si128(middle, 8)));
}

// The shift by one of the 256-bit product is folded into H instead:
// twist(H) is H shifted left by one, and when that pushes a bit out past the
// top, R = 0xC2000000000000000000000000000001 is added, a value whose
// product with any a folds to a itself, as the lost bit's term would. Then
// fold(a • twist(b)) is the product a·b, and twist(a·b) is fold(twist(a) •
// twist(b)), so the powers of H are formed twisted as well.
CORVEL_CLMUL_TARGET inline __m128i twist(__m128i h) {
    const __m128i r = _mm_set_epi64x(static_cast<long long>(0xC200000000000000), 1);
    const __m128i carries = _mm_srli_epi64(h, 63);
    const __m128i shifted = _mm_or_si128(_mm_slli_epi64(h, 1), _mm_slli_si128(carries, 8));
    const __m128i top = _mm_srai_epi32(_mm_shuffle_epi32(h, 0xFF), 31);
    return _mm_xor_si128(shifted, _mm_and_si128(top, r));
}

// fold reduces the 256-bit hi:lo (words w3:w2 and w1:w0) to 128 bits: word 0
// and then word 1 move up by x^0, x^1, x^2 and x^7, which for a word w is w
// itself plus the carry-less product of w and 0xC200000000000000 (bits 63,
// 62, 57).
CORVEL_CLMUL_TARGET inline __m128i fold(__m128i lo, __m128i hi) {
    const __m128i poly = _mm_set_epi64x(0, static_cast<long long>(0xC200000000000000));
    lo = _mm_xor_si128(_mm_shuffle_epi32(lo, 0x4E), _mm_clmulepi64_si128(lo, poly, 0x00));
    lo = _mm_xor_si128(_mm_shuffle_epi32(lo, 0x4E), _mm_clmulepi64_si128(lo, poly, 0x00));
    return _mm_xor_si128(hi, lo);
}

// square_twisted is twist(a^2) for a_twisted = twist(a). A carry-less square
// is the squares of the halves alone: the two cross products cancel.
CORVEL_CLMUL_TARGET inline __m128i square_twisted(__m128i a_twisted) {
    return fold(_mm_clmulepi64_si128(a_twisted, a_twisted, 0x00),
                _mm_clmulepi64_si128(a_twisted, a_twisted, 0x11));
}

// multiply_twisted is a·b for b_twisted = twist(b); twist(a·b) when a is
// twisted too.
CORVEL_CLMUL_TARGET inline __m128i multiply_twisted(__m128i a, __m128i b_twisted) {
    __m128i lo = _mm_setzero_si128();
    __m128i hi = _mm_setzero_si128();
    multiply_add(a, b_twisted, lo, hi);
    return fold(lo, hi);
}

}  // namespace corvel::ghash_clmul_ops

#endif
