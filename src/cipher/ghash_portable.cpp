// The portable GHASH kernel: 64-bit words and integer multiplies, for every
// processor. Constant-time where integer multiplication is: no table and no
// branch on the hash subkey or the data.
//
// A block is held as a 128-bit integer read big-endian from its bytes, so that
// bit 127 is the first bit of the block, the coefficient of x^0. The
// carry-less product of two such integers is then the reversed polynomial
// product shifted right by one; shifting the 256-bit product left by one and
// folding its low half (the high powers of x) into the high half with
// x^128 = x^7 + x^2 + x + 1 gives the product in GF(2^128), in the same form.
#include "cipher/ghash.h"

#include "common/always_inline.h"
#include "common/byte_order.h"

namespace corvel {

namespace {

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
    for (; count > 0; --count, data += block_size) {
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

}  // namespace corvel
