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

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/always_inline.h"

namespace corvel {

inline constexpr int table_count = 160;
inline constexpr int table_entries = 256;

using table_store = std::uint32_t[table_count][table_entries];

// load_le32 reads a little-endian 32-bit word through memcpy, which needs no
// alignment and compiles to one load.
inline std::uint32_t load_le32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) {
        v = __builtin_bswap32(v);
    }
    return v;
}

// load_block reads block bytes 4k..4k+3 into word k, byte 4k+i in bits 8i..8i+7.
inline void load_block(const std::uint8_t* in16, std::uint32_t w[4]) {
    for (int k = 0; k < 4; ++k) {
        w[k] = load_le32(in16 + 4 * k);
    }
}

// store_block writes the four words back in the same byte order, two to a
// store: the engine reads its blocks in 8-byte words soon after they are
// written, and a load can take its bytes from the store buffer only when one
// store holds them all.
inline void store_block(const std::uint32_t w[4], std::uint8_t* out16) {
    for (int j = 0; j < 4; j += 2) {
        std::uint64_t v = std::uint64_t{w[j]} | std::uint64_t{w[j + 1]} << 32;
        if constexpr (std::endian::native == std::endian::big) {
            v = __builtin_bswap64(v);
        }
        std::memcpy(out16 + 4 * j, &v, sizeof v);
    }
}

// aes_round computes round r (0..9): output word j is the XOR of four
// lookups, byte i of input word (j + i) mod 4 indexing table 16r + 4j + i.
// in and out must not overlap: every lookup reads the previous round. Always
// inlined: a batch makes thirty of these per call.
CORVEL_INLINE void aes_round(const table_store& t, int r, const std::uint32_t in[4],
                             std::uint32_t out[4]) {
    const std::uint32_t(*rt)[table_entries] = t + 16 * r;
    const std::uint32_t w0 = in[0];
    const std::uint32_t w1 = in[1];
    const std::uint32_t w2 = in[2];
    const std::uint32_t w3 = in[3];
    out[0] =
        rt[0][w0 & 0xFF] ^ rt[1][(w1 >> 8) & 0xFF] ^ rt[2][(w2 >> 16) & 0xFF] ^ rt[3][w3 >> 24];
    out[1] =
        rt[4][w1 & 0xFF] ^ rt[5][(w2 >> 8) & 0xFF] ^ rt[6][(w3 >> 16) & 0xFF] ^ rt[7][w0 >> 24];
    out[2] =
        rt[8][w2 & 0xFF] ^ rt[9][(w3 >> 8) & 0xFF] ^ rt[10][(w0 >> 16) & 0xFF] ^ rt[11][w1 >> 24];
    out[3] =
        rt[12][w3 & 0xFF] ^ rt[13][(w0 >> 8) & 0xFF] ^ rt[14][(w1 >> 16) & 0xFF] ^ rt[15][w2 >> 24];
}

// aes_encrypt_block_with encrypts the 16 bytes at in16 into out16 through the
// given store. Words are read and written through memcpy in little-endian
// order, so neither pointer needs alignment and the host byte order does not
// matter; all input is read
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

// aes_lanes_rounds runs rounds from (0 or 1) to 9 for lanes blocks side by
// side: each round for every block before the next round starts. An even
// round reads a and writes b, an odd one the other way, so the state starts
// in a from round 0 and in b from round 1, and ends in a.
template <int lanes, int from>
CORVEL_INLINE void aes_lanes_rounds(const table_store& t, std::uint32_t (&a)[lanes][4],
                                    std::uint32_t (&b)[lanes][4]) {
    static_assert(from == 0 || from == 1);
    if constexpr (from == 1) {
#pragma GCC unroll 8
        for (int l = 0; l < lanes; ++l) {
            aes_round(t, 1, b[l], a[l]);
        }
    }
    for (int r = from == 0 ? 0 : 2; r < 10; r += 2) {
#pragma GCC unroll 8
        for (int l = 0; l < lanes; ++l) {
            aes_round(t, r, a[l], b[l]);
        }
#pragma GCC unroll 8
        for (int l = 0; l < lanes; ++l) {
            aes_round(t, r + 1, b[l], a[l]);
        }
    }
}

// aes_encrypt_lanes encrypts lanes independent blocks side by side: each
// round runs for every block before the next round starts, so the lookups of
// all of them are in flight together instead of one block's ten rounds
// waiting on each other. Same byte contract as aes_encrypt_block_with, per
// block; in and out may be the same buffer.
template <int lanes>
inline void aes_encrypt_lanes(const table_store& t, const std::uint8_t* in, std::uint8_t* out) {
    std::uint32_t a[lanes][4];
    std::uint32_t b[lanes][4];
    for (int l = 0; l < lanes; ++l) {
        load_block(in + 16 * l, a[l]);
    }
    aes_lanes_rounds<lanes, 0>(t, a, b);
    for (int l = 0; l < lanes; ++l) {
        store_block(a[l], out + 16 * l);
    }
}

// aes_encrypt_tail encrypts the count < lanes blocks left after whole
// batches, as one narrower batch.
template <int lanes>
inline void aes_encrypt_tail(const table_store& t, const std::uint8_t* in, std::uint8_t* out,
                             std::size_t count) {
    if constexpr (lanes > 0) {
        if (count == lanes) {
            aes_encrypt_lanes<lanes>(t, in, out);
        } else {
            aes_encrypt_tail<lanes - 1>(t, in, out, count);
        }
    }
}

// Blocks in flight at once in the narrow path. Measured (bench_corvel): two
// to eight lanes all run about 0.8 of the time per block of one lane; four
// let a call's first batch carry H, the tag mask and two counter blocks, so a
// text of up to 32 bytes costs one batch.
inline constexpr int aes_lanes = 4;

// Counter blocks are the 12 bytes of a prefix followed by a big-endian
// counter word; every GCM call encrypts runs of them. Of the four first-round
// lookups behind each output word, three read bytes 0-11, the same in every
// block of a run, so they are made once per run (counter_round_shared) and
// each block adds only its fourth (counter_first_round): 4 lookups of 16.
struct counter_round {
    std::uint32_t shared[4];
};

CORVEL_INLINE counter_round counter_round_shared(const table_store& t, const std::uint8_t* prefix) {
    const std::uint32_t w0 = load_le32(prefix);
    const std::uint32_t w1 = load_le32(prefix + 4);
    const std::uint32_t w2 = load_le32(prefix + 8);
    return {{t[0][w0 & 0xFF] ^ t[1][(w1 >> 8) & 0xFF] ^ t[2][(w2 >> 16) & 0xFF],
             t[4][w1 & 0xFF] ^ t[5][(w2 >> 8) & 0xFF] ^ t[7][w0 >> 24],
             t[8][w2 & 0xFF] ^ t[10][(w0 >> 16) & 0xFF] ^ t[11][w1 >> 24],
             t[13][(w0 >> 8) & 0xFF] ^ t[14][(w1 >> 16) & 0xFF] ^ t[15][w2 >> 24]}};
}

// counter_first_round writes round 0 of the block whose counter word is count.
CORVEL_INLINE void counter_first_round(const table_store& t, const counter_round& r,
                                       std::uint32_t count, std::uint32_t out[4]) {
    // Word 3 as load_le32 reads the counter's big-endian bytes.
    const std::uint32_t w3 = __builtin_bswap32(count);
    out[0] = r.shared[0] ^ t[3][w3 >> 24];
    out[1] = r.shared[1] ^ t[6][(w3 >> 16) & 0xFF];
    out[2] = r.shared[2] ^ t[9][(w3 >> 8) & 0xFF];
    out[3] = r.shared[3] ^ t[12][w3 & 0xFF];
}

// put_counter_blocks writes count counter blocks to out: each is bytes 0-11
// of prefix and then first, first + 1, ... (modulo 2^32) as a big-endian
// word. Each word goes straight from a register in one store: the blocks are
// read soon after, and never wider than they were written.
inline void put_counter_blocks(const std::uint8_t* prefix, std::uint32_t first, std::size_t count,
                               std::uint8_t* out) {
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t word = first + static_cast<std::uint32_t>(i);
        if constexpr (std::endian::native == std::endian::little) {
            word = __builtin_bswap32(word);
        }
        std::memcpy(out + 16 * i, prefix, 12);
        std::memcpy(out + 16 * i + 12, &word, 4);
    }
}

// aes_encrypt_counter_lanes encrypts, side by side, counters blocks that are
// the 12 bytes at prefix followed by the big-endian words first, first + 1,
// ... (modulo 2^32); with lead_zero, the zero block comes first, whose first
// round reads entry 0 of every table. The blocks go to out in that order,
// the same values as aes_encrypt_lanes over them. These are the blocks that
// open every GCM call.
template <int counters, bool lead_zero>
inline void aes_encrypt_counter_lanes(const table_store& t, const std::uint8_t* prefix,
                                      std::uint32_t first, std::uint8_t* out) {
    constexpr int z = lead_zero ? 1 : 0;
    constexpr int lanes = counters + z;
    std::uint32_t a[lanes][4];
    std::uint32_t b[lanes][4];
    if constexpr (lead_zero) {
        for (int j = 0; j < 4; ++j) {
            b[0][j] = t[4 * j][0] ^ t[4 * j + 1][0] ^ t[4 * j + 2][0] ^ t[4 * j + 3][0];
        }
    }
    const counter_round first_round = counter_round_shared(t, prefix);
    for (int l = 0; l < counters; ++l) {
        counter_first_round(t, first_round, first + static_cast<std::uint32_t>(l), b[z + l]);
    }
    aes_lanes_rounds<lanes, 1>(t, a, b);
    for (int l = 0; l < lanes; ++l) {
        store_block(a[l], out + 16 * l);
    }
}

// Counter blocks a call's first batch holds at most: J0 and two keystream
// blocks, beside the zero block when the IV is 12 bytes.
inline constexpr int aes_first_counters = 3;

// aes_encrypt_counter_batch_with is aes_encrypt_counter_lanes for a counters
// of 1 to aes_first_counters chosen at run time; other counts write nothing.
inline void aes_encrypt_counter_batch_with(const table_store& t, bool lead_zero,
                                           const std::uint8_t* prefix, std::uint32_t first,
                                           std::size_t counters, std::uint8_t* out) {
    switch (counters + (lead_zero ? 4 : 0)) {
        case 1:
            aes_encrypt_counter_lanes<1, false>(t, prefix, first, out);
            break;
        case 2:
            aes_encrypt_counter_lanes<2, false>(t, prefix, first, out);
            break;
        case 3:
            aes_encrypt_counter_lanes<3, false>(t, prefix, first, out);
            break;
        case 5:
            aes_encrypt_counter_lanes<1, true>(t, prefix, first, out);
            break;
        case 6:
            aes_encrypt_counter_lanes<2, true>(t, prefix, first, out);
            break;
        case 7:
            aes_encrypt_counter_lanes<3, true>(t, prefix, first, out);
            break;
        default:
            break;
    }
}

// Blocks taken round by round together. One round's sixteen tables (16 KiB)
// then serve every block of a chunk from L1 before the next round's are
// loaded, where block by block all 160 KiB pass through L1 for each block.
// Measured (bench_corvel, counter mode per block): four lanes 98-115 ns,
// chunks of 64 blocks 71 ns, of 128 blocks 67 ns (seal and open of 4 KiB
// and 64 KiB 4-10 % faster again than with 64).
inline constexpr std::size_t aes_chunk = 128;

// GCC's loop vectorizer turns the lookups into emulated gathers, several
// times slower than the scalar loads; the loop stays scalar.
#if defined(__GNUC__) && !defined(__clang__)
#define CORVEL_SCALAR_LOOP __attribute__((optimize("no-tree-loop-vectorize")))
#else
#define CORVEL_SCALAR_LOOP
#endif

// aes_round_blocks computes round r (0..9) for count blocks held as four
// words each (block l in words 4l..4l+3), as aes_round does for one. in and
// out must not overlap.
CORVEL_SCALAR_LOOP inline void aes_round_blocks(const table_store& t, int r,
                                                const std::uint32_t* in, std::uint32_t* out,
                                                std::size_t count) {
    const std::uint32_t(*rt)[table_entries] = t + 16 * r;
    const std::uint32_t* t0 = rt[0];
    const std::uint32_t* t1 = rt[1];
    const std::uint32_t* t2 = rt[2];
    const std::uint32_t* t3 = rt[3];
    const std::uint32_t* t4 = rt[4];
    const std::uint32_t* t5 = rt[5];
    const std::uint32_t* t6 = rt[6];
    const std::uint32_t* t7 = rt[7];
    const std::uint32_t* t8 = rt[8];
    const std::uint32_t* t9 = rt[9];
    const std::uint32_t* t10 = rt[10];
    const std::uint32_t* t11 = rt[11];
    const std::uint32_t* t12 = rt[12];
    const std::uint32_t* t13 = rt[13];
    const std::uint32_t* t14 = rt[14];
    const std::uint32_t* t15 = rt[15];
#if defined(__clang__)
#pragma clang loop vectorize(disable)
#endif
    for (std::size_t l = 0; l < count; ++l) {
        const std::uint32_t w0 = in[4 * l];
        const std::uint32_t w1 = in[4 * l + 1];
        const std::uint32_t w2 = in[4 * l + 2];
        const std::uint32_t w3 = in[4 * l + 3];
        out[4 * l] = t0[w0 & 0xFF] ^ t1[(w1 >> 8) & 0xFF] ^ t2[(w2 >> 16) & 0xFF] ^ t3[w3 >> 24];
        out[4 * l + 1] =
            t4[w1 & 0xFF] ^ t5[(w2 >> 8) & 0xFF] ^ t6[(w3 >> 16) & 0xFF] ^ t7[w0 >> 24];
        out[4 * l + 2] =
            t8[w2 & 0xFF] ^ t9[(w3 >> 8) & 0xFF] ^ t10[(w0 >> 16) & 0xFF] ^ t11[w1 >> 24];
        out[4 * l + 3] =
            t12[w3 & 0xFF] ^ t13[(w0 >> 8) & 0xFF] ^ t14[(w1 >> 16) & 0xFF] ^ t15[w2 >> 24];
    }
}

// aes_chunk_rounds runs rounds from (0 or 1) to 9 for count blocks round by
// round, and writes the blocks to out. An even round reads a and writes b,
// an odd one the other way, so the state starts in a from round 0 and in b
// from round 1.
inline void aes_chunk_rounds(const table_store& t, int from, std::uint32_t* a, std::uint32_t* b,
                             std::size_t count, std::uint8_t* out) {
    if (from == 1) {
        aes_round_blocks(t, 1, b, a, count);
    }
    for (int r = from == 0 ? 0 : 2; r < 10; r += 2) {
        aes_round_blocks(t, r, a, b, count);
        aes_round_blocks(t, r + 1, b, a, count);
    }
    for (std::size_t l = 0; l < count; ++l) {
        store_block(a + 4 * l, out + 16 * l);
    }
}

// aes_encrypt_chunk encrypts count (at most aes_chunk) blocks round by round.
// Same byte contract as aes_encrypt_block_with, per block; in and out may be
// the same buffer.
inline void aes_encrypt_chunk(const table_store& t, const std::uint8_t* in, std::uint8_t* out,
                              std::size_t count) {
    std::uint32_t a[aes_chunk * 4];
    std::uint32_t b[aes_chunk * 4];
    for (std::size_t l = 0; l < count; ++l) {
        load_block(in + 16 * l, a + 4 * l);
    }
    aes_chunk_rounds(t, 0, a, b, count, out);
}

// aes_encrypt_blocks_with encrypts count independent 16-byte blocks from in
// to out through the given store: chunks of up to aes_chunk round by round,
// fewer than aes_lanes left over side by side. in and out may be the same
// buffer (no other overlap). The same values as count calls of
// aes_encrypt_block_with.
inline void aes_encrypt_blocks_with(const table_store& t, const std::uint8_t* in, std::uint8_t* out,
                                    std::size_t count) {
    while (count >= static_cast<std::size_t>(aes_lanes)) {
        const std::size_t n = count < aes_chunk ? count : aes_chunk;
        aes_encrypt_chunk(t, in, out, n);
        count -= n;
        in += 16 * n;
        out += 16 * n;
    }
    aes_encrypt_tail<aes_lanes - 1>(t, in, out, count);
}

// aes_encrypt_counter_chunk encrypts count (at most aes_chunk) counter blocks
// from the count first round by round, as aes_encrypt_chunk does.
CORVEL_SCALAR_LOOP inline void aes_encrypt_counter_chunk(const table_store& t,
                                                         const std::uint8_t* prefix,
                                                         std::uint32_t first, std::size_t count,
                                                         std::uint8_t* out) {
    std::uint32_t a[aes_chunk * 4];
    std::uint32_t b[aes_chunk * 4];
    const counter_round first_round = counter_round_shared(t, prefix);
#if defined(__clang__)
#pragma clang loop vectorize(disable)
#endif
    for (std::size_t l = 0; l < count; ++l) {
        counter_first_round(t, first_round, first + static_cast<std::uint32_t>(l), b + 4 * l);
    }
    aes_chunk_rounds(t, 1, a, b, count, out);
}

// aes_encrypt_counter_run_with writes to out the encryption of count counter
// blocks, bytes 0-11 of prefix followed by the big-endian words first, first
// + 1, ... (modulo 2^32): chunks of up to aes_chunk round by round, fewer
// than aes_lanes left over written out and encrypted side by side. The same
// values as aes_encrypt_block_with over the blocks written out. The leftover
// blocks do not go through aes_encrypt_counter_lanes: with the first batch
// its only caller, the compiler builds those kernels into it, and as
// functions of their own they cost a short text 10-20 ns.
inline void aes_encrypt_counter_run_with(const table_store& t, const std::uint8_t* prefix,
                                         std::uint32_t first, std::size_t count,
                                         std::uint8_t* out) {
    while (count >= static_cast<std::size_t>(aes_lanes)) {
        const std::size_t n = count < aes_chunk ? count : aes_chunk;
        aes_encrypt_counter_chunk(t, prefix, first, n, out);
        count -= n;
        first += static_cast<std::uint32_t>(n);
        out += 16 * n;
    }
    put_counter_blocks(prefix, first, count, out);
    aes_encrypt_tail<aes_lanes - 1>(t, out, out, count);
}

// aes_encrypt_block encrypts one block under the build key (the library's
// round_tables). Same contract as aes_encrypt_block_with.
int aes_encrypt_block(const std::uint8_t* in16, std::uint8_t* out16);

// aes_encrypt_blocks encrypts count blocks under the build key, as
// aes_encrypt_blocks_with.
void aes_encrypt_blocks(const std::uint8_t* in, std::uint8_t* out, std::size_t count);

// aes_encrypt_counter_batch encrypts a first batch under the build key, as
// aes_encrypt_counter_batch_with.
void aes_encrypt_counter_batch(bool lead_zero, const std::uint8_t* prefix, std::uint32_t first,
                               std::size_t counters, std::uint8_t* out);

// aes_encrypt_counter_run encrypts a run of counter blocks under the build
// key, as aes_encrypt_counter_run_with.
void aes_encrypt_counter_run(const std::uint8_t* prefix, std::uint32_t first, std::size_t count,
                             std::uint8_t* out);

}  // namespace corvel
