// The AES-128 round over the table store (FIPS 197), the one formula every
// AES strategy calls.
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

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/always_inline.h"
#include "common/byte_order.h"

namespace corvel {

inline constexpr int table_count = 160;
inline constexpr int table_entries = 256;
inline constexpr int aes_rounds = 10;

using table_store = std::uint32_t[table_count][table_entries];

// load_block reads block bytes 4k..4k+3 into word k, byte 4k+i in bits 8i..8i+7.
inline void load_block(const std::uint8_t* in16, std::uint32_t w[4]) {
    for (int k = 0; k < 4; ++k) {
        w[k] = load_le32(in16 + 4 * k);
    }
}

// store_block writes the four words back in the same byte order, two to a
// store: the engines read blocks back in 8-byte words, and a load takes its
// bytes from the store buffer only when one store holds them all.
inline void store_block(const std::uint32_t w[4], std::uint8_t* out16) {
    store_le64(std::uint64_t{w[0]} | std::uint64_t{w[1]} << 32, out16);
    store_le64(std::uint64_t{w[2]} | std::uint64_t{w[3]} << 32, out16 + 8);
}

// round_lookup is the lookup of byte i of the input word that output word j
// of a round reads, (j + i) mod 4 (ShiftRows on a state held as columns),
// in table 4j + i of the round's sixteen at rt. With i equal to skip it is
// left out (0), for a first round that shares the lookups of some words.
template <int j, int i, int skip = -1>
CORVEL_INLINE std::uint32_t round_lookup(const std::uint32_t (*rt)[table_entries],
                                         const std::uint32_t w[4]) {
    if constexpr (i == skip) {
        return 0;
    } else {
        return rt[4 * j + i][(w[(j + i) % 4] >> (8 * i)) & 0xFF];
    }
}

// round_word is output word j of a round: the XOR of its four lookups (three
// when one is skipped).
template <int j, int skip = -1>
CORVEL_INLINE std::uint32_t round_word(const std::uint32_t (*rt)[table_entries],
                                       const std::uint32_t w[4]) {
    return round_lookup<j, 0, skip>(rt, w) ^ round_lookup<j, 1, skip>(rt, w) ^
           round_lookup<j, 2, skip>(rt, w) ^ round_lookup<j, 3, skip>(rt, w);
}

// aes_round computes round r (0..9) from in to out, which must not overlap:
// every lookup reads the previous round. Always inlined, so that its words
// stay in registers (bench/README.md).
CORVEL_INLINE void aes_round(const table_store& t, int r, const std::uint32_t in[4],
                             std::uint32_t out[4]) {
    const std::uint32_t(*rt)[table_entries] = t + 16 * r;
    const std::uint32_t w[4] = {in[0], in[1], in[2], in[3]};
    out[0] = round_word<0>(rt, w);
    out[1] = round_word<1>(rt, w);
    out[2] = round_word<2>(rt, w);
    out[3] = round_word<3>(rt, w);
}

// Counter blocks are the 12 bytes of a prefix followed by a big-endian
// counter word (input word 3). In round 0, output word j reads word 3
// through its lookup 3 - j and the prefix words through the other three, the
// same for every block of a run: counter_round_shared makes those three once
// per run and counter_first_round adds each block's fourth.
struct counter_round {
    std::uint32_t shared[4];
};

CORVEL_INLINE counter_round counter_round_shared(const table_store& t, const std::uint8_t* prefix) {
    const std::uint32_t w[4] = {load_le32(prefix), load_le32(prefix + 4), load_le32(prefix + 8), 0};
    return {{round_word<0, 3>(t, w), round_word<1, 2>(t, w), round_word<2, 1>(t, w),
             round_word<3, 0>(t, w)}};
}

// counter_first_round writes round 0 of the block whose counter word is count.
CORVEL_INLINE void counter_first_round(const table_store& t, const counter_round& r,
                                       std::uint32_t count, std::uint32_t out[4]) {
    // Word 3 as load_le32 reads the counter's big-endian bytes, on any host.
    const std::uint32_t w[4] = {0, 0, 0, __builtin_bswap32(count)};
    out[0] = r.shared[0] ^ round_lookup<0, 3>(t, w);
    out[1] = r.shared[1] ^ round_lookup<1, 2>(t, w);
    out[2] = r.shared[2] ^ round_lookup<2, 1>(t, w);
    out[3] = r.shared[3] ^ round_lookup<3, 0>(t, w);
}

// put_counter_blocks writes count counter blocks to out: each is bytes 0-11
// of prefix and then first, first + 1, ... (modulo 2^32) as a big-endian
// word, each word in one store, as the blocks are read soon after and never
// wider than they were written.
inline void put_counter_blocks(const std::uint8_t* prefix, std::uint32_t first, std::size_t count,
                               std::uint8_t* out) {
    for (std::size_t i = 0; i < count; ++i) {
        std::memcpy(out + 16 * i, prefix, 12);
        store_be32(first + static_cast<std::uint32_t>(i), out + 16 * i + 12);
    }
}

}  // namespace corvel
