// The PCLMULQDQ GHASH kernel, taken where the processor has the carry-less
// multiply (cpu_features pclmul). The hash subkey and its powers go through
// the multiplier only: no table and no branch on them, and the powers are
// cleared before the kernel returns.
#include "cipher/ghash.h"
#include "kernels/x86/x86_kernels.h"

#include "common/secure_clear.h"
#include "kernels/x86/ghash_clmul_ops.h"

namespace corvel {

using namespace ghash_clmul_ops;

namespace {

// Long runs are hashed in groups of eight blocks with one reduction each; the
// four extra powers that takes pay for themselves from two groups on, and a
// run below that goes in groups of four.
constexpr std::size_t long_run = 16;

// hash_in_groups hashes count blocks into y in groups of group blocks (4 or
// 8), one reduction each, the last group maybe shorter. Inlined with its
// group size, so that each group's multiplies unroll.
CORVEL_CLMUL_TARGET CORVEL_INLINE __m128i hash_in_groups(__m128i h, __m128i y,
                                                         const std::uint8_t* data,
                                                         std::size_t count, std::size_t group) {
    h_powers p;
    form_powers(h, group, p);
    for (; count >= group; count -= group, data += group * block_size) {
        y = hash_group(y, data, group, p);
    }
    if (count > 0) {
        y = hash_group(y, data, count, p);
    }
    secure_clear(&p, sizeof p);
    return y;
}

CORVEL_CLMUL_TARGET void clmul_blocks(const std::uint8_t* h_bytes, std::uint8_t* y_bytes,
                                      const std::uint8_t* data, std::size_t count) {
    const __m128i h = twist(load_block_be(h_bytes));
    __m128i y = load_block_be(y_bytes);
    if (count >= long_run) {
        y = hash_in_groups(h, y, data, count, 8);
    } else if (count >= 4) {
        y = hash_in_groups(h, y, data, count, 4);
    } else if (count == 3) {
        // ((y + x1)H + x2)H^2 + x3 H: the first product is reduced while H^2
        // is formed, and the last two share one reduction, two multiplies
        // deep where one after another would be three (a short text's AAD,
        // text and length blocks are exactly three).
        __m128i h2 = square_twisted(h);
        const __m128i first = multiply_twisted(_mm_xor_si128(y, load_block_be(data)), h);
        __m128i lo = _mm_setzero_si128();
        __m128i hi = _mm_setzero_si128();
        multiply_add(load_block_be(data + 32), h, lo, hi);
        multiply_add(_mm_xor_si128(first, load_block_be(data + 16)), h2, lo, hi);
        y = fold(lo, hi);
        secure_clear(&h2, sizeof h2);
    } else {
        for (; count > 0; --count, data += block_size) {
            y = multiply_twisted(_mm_xor_si128(y, load_block_be(data)), h);
        }
    }
    store_block_be(y, y_bytes);
}

}  // namespace

void ghash_blocks_clmul(const std::uint8_t* h, std::uint8_t* y, const std::uint8_t* data,
                        std::size_t count) {
    clmul_blocks(h, y, data, count);
}

}  // namespace corvel
