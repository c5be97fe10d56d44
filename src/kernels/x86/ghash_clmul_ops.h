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

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "common/always_inline.h"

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

// halves_sum holds, in its low 64 bits, the XOR of a's two halves: the
// operand of Karatsuba's middle multiply.
CORVEL_CLMUL_TARGET inline __m128i halves_sum(__m128i a) {
    return _mm_xor_si128(a, _mm_shuffle_epi32(a, 0x4E));
}

// product_sum is an unreduced sum of Karatsuba products, kept as the sums of
// their low, high and middle multiplies, so that a group of blocks forms its
// middle term and reduces once.
struct product_sum {
    __m128i lo;
    __m128i hi;
    __m128i mid;
};

CORVEL_CLMUL_TARGET inline product_sum empty_product_sum() {
    return {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
}

// add_product adds a • b to s, b_halves being halves_sum(b).
CORVEL_CLMUL_TARGET inline void add_product(product_sum& s, __m128i a, __m128i b,
                                            __m128i b_halves) {
    s.lo = _mm_xor_si128(s.lo, _mm_clmulepi64_si128(a, b, 0x00));
    s.hi = _mm_xor_si128(s.hi, _mm_clmulepi64_si128(a, b, 0x11));
    s.mid = _mm_xor_si128(s.mid, _mm_clmulepi64_si128(halves_sum(a), b_halves, 0x00));
}

// reduce_sum is the element of GF(2^128) that the sum s stands for, when
// every product in it had a twisted second operand.
CORVEL_CLMUL_TARGET inline __m128i reduce_sum(const product_sum& s) {
    const __m128i middle = _mm_xor_si128(s.mid, _mm_xor_si128(s.lo, s.hi));
    return fold(_mm_xor_si128(s.lo, _mm_slli_si128(middle, 8)),
                _mm_xor_si128(s.hi, _mm_srli_si128(middle, 8)));
}

// h_powers holds twist(H^(i+1)) and its halves_sum for i below 8, as far as
// formed. Both are secret: whoever fills it clears it.
struct h_powers {
    __m128i power[8];
    __m128i halves[8];
};

// form_powers fills p with the powers of h_twisted up to H^n, n being 4 or 8;
// each new power is a product of two formed ones, so H^8 is three multiplies
// deep.
CORVEL_CLMUL_TARGET inline void form_powers(__m128i h_twisted, std::size_t n, h_powers& p) {
    p.power[0] = h_twisted;
    p.power[1] = square_twisted(h_twisted);
    p.power[2] = multiply_twisted(p.power[1], h_twisted);
    p.power[3] = square_twisted(p.power[1]);
    if (n > 4) {
        p.power[4] = multiply_twisted(p.power[3], h_twisted);
        p.power[5] = square_twisted(p.power[2]);
        p.power[6] = multiply_twisted(p.power[3], p.power[2]);
        p.power[7] = square_twisted(p.power[3]);
    }
    for (std::size_t i = 0; i < n; ++i) {
        p.halves[i] = halves_sum(p.power[i]);
    }
}

// hash_group is y = (y + x_1)H^m + x_2 H^(m-1) + ... + x_m H over the m
// blocks at data, 1 <= m <= the powers formed, reduced once. The products
// that do not depend on y are summed first, so that the running hash waits
// only for its own multiply and the reduction.
CORVEL_CLMUL_TARGET CORVEL_INLINE __m128i hash_group(__m128i y, const std::uint8_t* data,
                                                     std::size_t m, const h_powers& p) {
    product_sum s = empty_product_sum();
#pragma GCC unroll 8
    for (std::size_t j = m - 1; j > 0; --j) {
        add_product(s, load_block_be(data + 16 * j), p.power[m - 1 - j], p.halves[m - 1 - j]);
    }
    add_product(s, _mm_xor_si128(y, load_block_be(data)), p.power[m - 1], p.halves[m - 1]);
    return reduce_sum(s);
}

}  // namespace corvel::ghash_clmul_ops
