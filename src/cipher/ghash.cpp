// GHASH: the reference multiplication, the portable and carry-less kernels,
// and the choice between them.
//
// Both kernels hold a block as a 128-bit integer read big-endian from its
// bytes, so that bit 127 is the first bit of the block, the coefficient of
// x^0. The carry-less product of two such integers is then the reversed
// polynomial product shifted right by one; shifting the 256-bit product left
// by one and folding its low half (the high powers of x) into the high half
// with x^128 = x^7 + x^2 + x + 1 gives the product in GF(2^128), in the same
// form.
#include "cipher/ghash.h"

#include <cstring>

#include "common/always_inline.h"
#include "common/byte_order.h"
#include "common/checked_copy.h"
#include "common/secure_clear.h"
#include "platform/kernel_table.h"

#if defined(__x86_64__) || defined(_M_X64)
#define CORVEL_GHASH_CLMUL 1
#include <immintrin.h>
#endif

namespace corvel {

namespace {

// --- portable kernel ----------------------------------------------------------

// clmul_low64 is the low 64 bits of the carry-less product of x and y, from
// ordinary integer multiplies. Each operand is split into four sparse parts
// that keep every fourth bit; in the product of two such parts the bits that
// belong together are four apart, and at most 15 of them meet below bit 63,
// so their carries never reach the next bit kept. The parity of each kept bit
// is the carry-less sum. Constant-time where integer multiplication is.
// Inlined into the kernel, whose six calls a block otherwise pay for apiece.
CORVEL_INLINE std::uint64_t clmul_low64(std::uint64_t x, std::uint64_t y) {
    constexpr std::uint64_t m0 = 0x1111111111111111;
    constexpr std::uint64_t m1 = m0 << 1;
    constexpr std::uint64_t m2 = m0 << 2;
    constexpr std::uint64_t m3 = m0 << 3;
    const std::uint64_t x0 = x & m0, x1 = x & m1, x2 = x & m2, x3 = x & m3;
    const std::uint64_t y0 = y & m0, y1 = y & m1, y2 = y & m2, y3 = y & m3;
    std::uint64_t z0 = (x0 * y0) ^ (x1 * y3) ^ (x2 * y2) ^ (x3 * y1);
    std::uint64_t z1 = (x0 * y1) ^ (x1 * y0) ^ (x2 * y3) ^ (x3 * y2);
    std::uint64_t z2 = (x0 * y2) ^ (x1 * y1) ^ (x2 * y0) ^ (x3 * y3);
    std::uint64_t z3 = (x0 * y3) ^ (x1 * y2) ^ (x2 * y1) ^ (x3 * y0);
    return (z0 & m0) | (z1 & m1) | (z2 & m2) | (z3 & m3);
}

std::uint64_t reverse_bits64(std::uint64_t x) {
    x = ((x >> 1) & 0x5555555555555555) | ((x & 0x5555555555555555) << 1);
    x = ((x >> 2) & 0x3333333333333333) | ((x & 0x3333333333333333) << 2);
    x = ((x >> 4) & 0x0F0F0F0F0F0F0F0F) | ((x & 0x0F0F0F0F0F0F0F0F) << 4);
    x = ((x >> 8) & 0x00FF00FF00FF00FF) | ((x & 0x00FF00FF00FF00FF) << 8);
    x = ((x >> 16) & 0x0000FFFF0000FFFF) | ((x & 0x0000FFFF0000FFFF) << 16);
    return x >> 32 | x << 32;
}

// The high 64 bits of the carry-less product come from the low bits of the
// product of the reversed operands: reversing both reverses the 127-bit
// product.
std::uint64_t clmul_high64(std::uint64_t x_reversed, std::uint64_t y_reversed) {
    return reverse_bits64(clmul_low64(x_reversed, y_reversed)) >> 1;
}

// reduce shifts the 256-bit product w3:w2:w1:w0 left by one and folds it to
// 128 bits, returned in w3:w2.
void reduce(std::uint64_t& w3, std::uint64_t& w2, std::uint64_t& w1, std::uint64_t& w0) {
    w3 = w3 << 1 | w2 >> 63;
    w2 = w2 << 1 | w1 >> 63;
    w1 = w1 << 1 | w0 >> 63;
    w0 <<= 1;
    // A bit p places below 128 stands for x^(127 + 128 - p): it moves up by
    // 128, 127, 126 and 121 places (x^0, x^1, x^2, x^7). Word 0 first, since
    // its last move reaches word 1.
    w2 ^= w0 ^ (w0 >> 1) ^ (w0 >> 2) ^ (w0 >> 7);
    w1 ^= (w0 << 63) ^ (w0 << 62) ^ (w0 << 57);
    w3 ^= w1 ^ (w1 >> 1) ^ (w1 >> 2) ^ (w1 >> 7);
    w2 ^= (w1 << 63) ^ (w1 << 62) ^ (w1 << 57);
}

// --- carry-less kernel -----------------------------------------------------------

#if defined(CORVEL_GHASH_CLMUL)

#define CORVEL_CLMUL_TARGET __attribute__((target("pclmul,ssse3")))

// A block is loaded as two 8-byte halves: the engine writes its blocks in
// 8-byte words just before it hashes them, and a 16-byte load over two such
// stores would wait for them to reach the cache.
CORVEL_CLMUL_TARGET inline __m128i load_block_be(const std::uint8_t* p) {
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    const __m128i high = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 8));
    return _mm_shuffle_epi8(_mm_unpacklo_epi64(low, high), reverse);
}

CORVEL_CLMUL_TARGET inline void store_block_be(__m128i v, std::uint8_t* p) {
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_shuffle_epi8(v, reverse));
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

// fold is reduce() without its shift: word 0 and then word 1 of hi:lo (w3:w2
// and w1:w0) move up by x^0, x^1, x^2 and x^7, which for a word w is w itself
// plus the carry-less product of w and 0xC200000000000000 (bits 63, 62, 57).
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

// multiply_twisted is a·b for b_twisted = twist(b).
CORVEL_CLMUL_TARGET inline __m128i multiply_twisted(__m128i a, __m128i b_twisted) {
    __m128i lo = _mm_setzero_si128();
    __m128i hi = _mm_setzero_si128();
    multiply_add(a, b_twisted, lo, hi);
    return fold(lo, hi);
}

constexpr std::size_t clmul_batch = 4;  // blocks per reduction

CORVEL_CLMUL_TARGET void clmul_blocks(const std::uint8_t* h_bytes, std::uint8_t* y_bytes,
                                      const std::uint8_t* data, std::size_t count) {
    const __m128i h = twist(load_block_be(h_bytes));
    __m128i y = load_block_be(y_bytes);
    // powers[i] = twist(H^(i+1)), formed only as far as the count needs them;
    // H^3 and H^4 both come from H^2, side by side.
    __m128i powers[clmul_batch];
    if (count >= 3) {
        powers[0] = h;
        powers[1] = square_twisted(h);
    }
    if (count >= clmul_batch) {
        powers[2] = multiply_twisted(powers[1], h);
        powers[3] = square_twisted(powers[1]);
        // Four blocks share one reduction: (y + x1)H^4 + x2 H^3 + x3 H^2 + x4 H.
        for (; count >= clmul_batch; count -= clmul_batch, data += clmul_batch * gcm_block) {
            __m128i lo = _mm_setzero_si128();
            __m128i hi = _mm_setzero_si128();
            multiply_add(_mm_xor_si128(y, load_block_be(data)), powers[3], lo, hi);
            multiply_add(load_block_be(data + 16), powers[2], lo, hi);
            multiply_add(load_block_be(data + 32), powers[1], lo, hi);
            multiply_add(load_block_be(data + 48), powers[0], lo, hi);
            y = fold(lo, hi);
        }
    }
    if (count == 3) {
        // ((y + x1)H + x2)H^2 + x3 H: the first product is reduced while H^2
        // is formed, and the last two share one reduction, two multiplies
        // deep where one after another would be three (a short text's AAD,
        // text and length blocks are exactly three).
        const __m128i first = multiply_twisted(_mm_xor_si128(y, load_block_be(data)), h);
        __m128i lo = _mm_setzero_si128();
        __m128i hi = _mm_setzero_si128();
        multiply_add(load_block_be(data + 32), h, lo, hi);
        multiply_add(_mm_xor_si128(first, load_block_be(data + 16)), powers[1], lo, hi);
        y = fold(lo, hi);
        count = 0;
    }
    for (; count > 0; --count, data += gcm_block) {
        y = multiply_twisted(_mm_xor_si128(y, load_block_be(data)), h);
    }
    secure_clear(powers, sizeof powers);
    store_block_be(y, y_bytes);
}

#endif

}  // namespace

void ghash_blocks_portable(const std::uint8_t* h, std::uint8_t* y, const std::uint8_t* data,
                           std::size_t count) {
    const std::uint64_t h1 = load_be64(h);
    const std::uint64_t h0 = load_be64(h + 8);
    const std::uint64_t h2 = h1 ^ h0;
    const std::uint64_t h1r = reverse_bits64(h1);
    const std::uint64_t h0r = reverse_bits64(h0);
    const std::uint64_t h2r = h1r ^ h0r;
    std::uint64_t y1 = load_be64(y);
    std::uint64_t y0 = load_be64(y + 8);
    for (; count > 0; --count, data += gcm_block) {
        y1 ^= load_be64(data);
        y0 ^= load_be64(data + 8);
        // Karatsuba: three 64x64 products, each as its low and high halves.
        const std::uint64_t y2 = y1 ^ y0;
        const std::uint64_t y1r = reverse_bits64(y1);
        const std::uint64_t y0r = reverse_bits64(y0);
        const std::uint64_t y2r = y1r ^ y0r;
        const std::uint64_t lo0 = clmul_low64(y0, h0);
        const std::uint64_t lo1 = clmul_low64(y1, h1);
        const std::uint64_t lo2 = clmul_low64(y2, h2) ^ lo0 ^ lo1;
        const std::uint64_t hi0 = clmul_high64(y0r, h0r);
        const std::uint64_t hi1 = clmul_high64(y1r, h1r);
        const std::uint64_t hi2 = clmul_high64(y2r, h2r) ^ hi0 ^ hi1;
        std::uint64_t w0 = lo0;
        std::uint64_t w1 = hi0 ^ lo2;
        std::uint64_t w2 = lo1 ^ hi2;
        std::uint64_t w3 = hi1;
        reduce(w3, w2, w1, w0);
        y1 = w3;
        y0 = w2;
    }
    store_be64(y1, y);
    store_be64(y0, y + 8);
}

void ghash_blocks_clmul(const std::uint8_t* h, std::uint8_t* y, const std::uint8_t* data,
                        std::size_t count) {
#if defined(CORVEL_GHASH_CLMUL)
    clmul_blocks(h, y, data, count);
#else
    ghash_blocks_portable(h, y, data, count);
#endif
}

void ghash_blocks(const std::uint8_t* h, std::uint8_t* y, const std::uint8_t* data,
                  std::size_t count) {
    if (count == 0) {
        return;
    }
    if (active_kernels().ghash == ghash_kernel::clmul) {
        ghash_blocks_clmul(h, y, data, count);
    } else {
        ghash_blocks_portable(h, y, data, count);
    }
}

int gf128_multiply(const std::uint8_t* x, const std::uint8_t* y, std::uint8_t* z,
                   std::size_t z_size) {
    std::uint8_t v[gcm_block];
    if (memcpy_s(v, sizeof v, y, gcm_block) != 0) {
        return -1;
    }
    if (checked_fill(z, z_size, 0, gcm_block) != 0) {
        secure_clear(v, sizeof v);
        return -1;
    }
    // The product grows in a local block, which the compiler knows aliases
    // neither x nor v, and reaches z once at the end.
    std::uint8_t product[gcm_block] = {};
    for (int i = 0; i < 128; ++i) {
        // Bit i of x, taken from the most significant bit of byte 0 onwards.
        const std::uint8_t take =
            mask_from_bit(static_cast<std::uint32_t>(x[i / 8] >> (7 - i % 8)));
        for (std::uint32_t k = 0; k < gcm_block; ++k) {
            product[k] = select(take, static_cast<std::uint8_t>(product[k] ^ v[k]), product[k]);
        }
        // The update after the last bit could not change z.
        if (i != 127) {
            multiply_by_x(v, gcm_reduction);
        }
    }
    const int copied = memcpy_s(z, z_size, product, gcm_block);
    secure_clear(product, sizeof product);
    secure_clear(v, sizeof v);
    return copied == 0 ? 0 : -1;
}

int ghash(const std::uint8_t* h, const std::uint8_t* initial, const std::uint8_t* data,
          std::uint32_t data_length, std::uint8_t* y, std::size_t y_size) {
    if (initial == nullptr) {
        if (checked_fill(y, y_size, 0, gcm_block) != 0) {
            return -7;
        }
    } else if (initial != y) {
        if (memcpy_s(y, y_size, initial, gcm_block) != 0) {
            return -8;
        }
    } else if (y_size < gcm_block) {
        return -8;  // a running hash needs the whole block
    }
    const std::uint32_t whole = data_length / gcm_block;
    const std::uint32_t rest = data_length % gcm_block;
    ghash_blocks(h, y, data, whole);
    if (rest != 0) {
        // A short last block counts as extended with zero bytes.
        std::uint8_t last[gcm_block] = {};
        std::memcpy(last, data + static_cast<std::size_t>(gcm_block) * whole, rest);
        ghash_blocks(h, y, last, 1);
    }
    return 0;
}

}  // namespace corvel
