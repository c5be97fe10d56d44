// The PCLMULQDQ GHASH kernel, taken where the processor has the carry-less
// multiply (cpu_features pclmul). The hash subkey and its powers go through
// the multiplier only: no table and no branch on them, and the powers are
// cleared before the kernel returns.
#include "cipher/ghash.h"

#include "cipher/ghash_clmul_ops.h"
#include "common/secure_clear.h"

namespace corvel {

#if defined(CORVEL_GHASH_CLMUL)

using namespace ghash_clmul_ops;

namespace {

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

}  // namespace

void ghash_blocks_clmul(const std::uint8_t* h, std::uint8_t* y, const std::uint8_t* data,
                        std::size_t count) {
    clmul_blocks(h, y, data, count);
}

#else

void ghash_blocks_clmul(const std::uint8_t* h, std::uint8_t* y, const std::uint8_t* data,
                        std::size_t count) {
    ghash_blocks_portable(h, y, data, count);
}

#endif

}  // namespace corvel
