// AES-128 encryption of one block (FIPS 197) by table lookups alone.
//
// The key exists only folded into a store of 160 tables of 256 words, made at
// build time by gen_round_tables. Table t = 16r + 4j + i serves round r,
// output word j, and is indexed by byte i of input word (j + i) mod 4; the
// byte choice is ShiftRows on a state held as columns. Ten rounds of sixteen
// lookups and XORs, nothing before, between or after.
//
// The lookups are indexed by data: this is fast but not constant-time, since
// which cache lines a block touches depends on the block and the key.
#pragma once

#include <cstdint>

namespace corvel {

inline constexpr int table_count = 160;
inline constexpr int table_entries = 256;

using table_store = std::uint32_t[table_count][table_entries];

// load_block reads block bytes 4k..4k+3 into word k, byte 4k+i in bits 8i..8i+7.
inline void load_block(const std::uint8_t* in16, std::uint32_t w[4]) {
    for (int k = 0; k < 4; ++k) {
        w[k] = std::uint32_t{in16[4 * k]} | std::uint32_t{in16[4 * k + 1]} << 8 |
               std::uint32_t{in16[4 * k + 2]} << 16 | std::uint32_t{in16[4 * k + 3]} << 24;
    }
}

// store_block writes the four words back in the same byte order.
inline void store_block(const std::uint32_t w[4], std::uint8_t* out16) {
    for (int j = 0; j < 4; ++j) {
        for (int b = 0; b < 4; ++b) {
            out16[4 * j + b] = static_cast<std::uint8_t>(w[j] >> (8 * b));
        }
    }
}

// aes_round computes round r (0..9): output word j is the XOR of four
// lookups, byte i of input word (j + i) mod 4 indexing table 16r + 4j + i.
// in and out must not overlap: every lookup reads the previous round.
inline void aes_round(const table_store& t, int r, const std::uint32_t in[4],
                      std::uint32_t out[4]) {
    const std::uint32_t(*rt)[table_entries] = t + 16 * r;
    for (int j = 0; j < 4; ++j) {
        out[j] = rt[4 * j][in[j] & 0xFF] ^ rt[4 * j + 1][(in[(j + 1) & 3] >> 8) & 0xFF] ^
                 rt[4 * j + 2][(in[(j + 2) & 3] >> 16) & 0xFF] ^
                 rt[4 * j + 3][(in[(j + 3) & 3] >> 24) & 0xFF];
    }
}

// aes_encrypt_block_with encrypts the 16 bytes at in16 into out16 through the
// given store. Bytes are read and written one at a time, so neither pointer
// needs alignment and the host byte order does not matter; all input is read
// before any output is written, so in16 and out16 may overlap. Returns 0.
inline int aes_encrypt_block_with(const table_store& t, const std::uint8_t* in16,
                                  std::uint8_t* out16) {
    std::uint32_t a[4];
    std::uint32_t b[4];
    load_block(in16, a);
    for (int r = 0; r < 10; r += 2) {
        aes_round(t, r, a, b);
        aes_round(t, r + 1, b, a);
    }
    store_block(a, out16);
    return 0;
}

// aes_encrypt_block encrypts one block under the build key (the library's
// round_tables). Same contract as aes_encrypt_block_with.
int aes_encrypt_block(const std::uint8_t* in16, std::uint8_t* out16);

}  // namespace corvel
