// GHASH (NIST SP 800-38D): the multiplication in GF(2^128), the hash over
// whole and partial blocks, and the kernels that compute it.
//
// gf128_multiply is the reference: bit-serial, byte-wise, no tables. The
// hash itself runs on a kernel chosen once per process: the vector carry-less
// multiply on ZMM registers where the processor has it (x86-64 VPCLMULQDQ
// with AVX-512), else the carry-less multiply (PCLMULQDQ), else a portable
// kernel on 64-bit words. All are constant-time: no table indexed by secret
// data and no branch on it. All give the same values, bit for bit, as
// repeated gf128_multiply.
//
// Blocks are 16 bytes in memory order; bit 0 of a block is the most
// significant bit of byte 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cipher/block_size.h"
#include "cipher/constant_time.h"
#include "common/checked_copy.h"
#include "platform/kernel_table.h"

namespace corvel {

inline constexpr std::uint8_t gcm_reduction = 0xE1;  // R = 11100001 || 0^120

// xor_block sets a = a XOR b over 16 bytes.
inline void xor_block(std::uint8_t* a, const std::uint8_t* b) {
    for (std::uint32_t i = 0; i < block_size; ++i) {
        a[i] ^= b[i];
    }
}

// xor_bytes sets a[i] = a[i] XOR b[i] for i below n.
inline void xor_bytes(std::uint8_t* a, const std::uint8_t* b, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) {
        a[i] ^= b[i];
    }
}

// shift_right_one shifts the 128-bit block v right by one bit: each byte takes
// the low bit of the byte before it as its new top bit, byte 0 takes a zero.
inline void shift_right_one(std::uint8_t* v) {
    for (std::uint32_t i = block_size - 1; i > 0; --i) {
        v[i] = static_cast<std::uint8_t>(v[i] >> 1 | v[i - 1] << 7);
    }
    v[0] = static_cast<std::uint8_t>(v[0] >> 1);
}

// multiply_by_x multiplies v by x in GF(2^128): shift right by one bit and,
// when the bit shifted out was 1, reduce by XORing r into byte 0. The
// reduction is masked rather than branched on, as v carries secret data.
inline void multiply_by_x(std::uint8_t* v, std::uint8_t r) {
    const std::uint8_t carry = mask_from_bit(v[15]);
    shift_right_one(v);
    v[0] ^= static_cast<std::uint8_t>(r & carry);
}

// gf128_multiply sets z = x • y (SP 800-38D Algorithm 1), bit-serial and
// without tables. y is copied before z is cleared, so z may be y; x must not
// be z. Each bit of x selects through a mask, never a branch, since x is the
// hash subkey. Returns 0, or -1 when the copy of y or the clearing of z fails.
int gf128_multiply(const std::uint8_t* x, const std::uint8_t* y, std::uint8_t* z,
                   std::size_t z_size);

// ghash sets y to GHASH under h of data_length bytes of data, the last block
// extended with zero bytes. It starts from zero when initial is null, else
// from the 16 bytes at initial, which may be y itself to continue a running
// hash. Returns 0, -7 when clearing y fails, -8 when copying initial fails
// (or, continuing in y itself, when y_size is below 16).
int ghash(const std::uint8_t* h, const std::uint8_t* initial, const std::uint8_t* data,
          std::uint32_t data_length, std::uint8_t* y, std::size_t y_size);

// ghash_blocks continues the running hash y (16 bytes) over count whole
// blocks at data, on the selected kernel: for each block, y = (y XOR block) • h.
void ghash_blocks(const std::uint8_t* h, std::uint8_t* y, const std::uint8_t* data,
                  std::size_t count);

// ghash_blocks_portable is the portable kernel, on 64-bit words, with the
// contract of ghash_blocks; the vector kernels are the kernel records'
// (kernels/kernel_record.h).
void ghash_blocks_portable(const std::uint8_t* h, std::uint8_t* y, const std::uint8_t* data,
                           std::size_t count);

}  // namespace corvel
