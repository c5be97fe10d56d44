// AES-128 of many blocks round by round: one round's sixteen tables (16 KiB)
// serve every block of a chunk from L1 before the next round's are loaded,
// where block by block all 160 KiB pass through L1 for each block. The
// engines take it for every run of at least aes_lanes blocks; the few blocks
// left after whole chunks go through the lanes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cipher/aes_lanes.h"
#include "cipher/aes_round.h"
#include "common/secure_clear.h"

namespace corvel {

// Blocks per chunk: the bench's counter-mode figure is best here (see
// bench/README.md).
inline constexpr std::size_t aes_chunk = 128;

// These loops stay scalar: vectorised, the lookups run slower than scalar
// loads (bench/README.md, "What the compilers did").
#if defined(__GNUC__) && !defined(__clang__)
#define CORVEL_SCALAR_LOOP __attribute__((optimize("no-tree-loop-vectorize")))
#define CORVEL_NO_VECTORIZE
#elif defined(__clang__)
#define CORVEL_SCALAR_LOOP
#define CORVEL_NO_VECTORIZE _Pragma("clang loop vectorize(disable)")
#else
#define CORVEL_SCALAR_LOOP
#define CORVEL_NO_VECTORIZE
#endif

// aes_round_blocks computes round r for count blocks held as four words each
// (block l in words 4l..4l+3). in and out must not overlap.
CORVEL_SCALAR_LOOP inline void aes_round_blocks(const table_store& t, int r,
                                                const std::uint32_t* in, std::uint32_t* out,
                                                std::size_t count) {
    CORVEL_NO_VECTORIZE
    for (std::size_t l = 0; l < count; ++l) {
        aes_round(t, r, in + 4 * l, out + 4 * l);
    }
}

// aes_chunk_rounds runs rounds from (0 or 1) to 9 for count blocks and
// writes the blocks to out. An even round reads a and writes b, an odd one
// the other way, so the state starts in a from round 0 and in b from round 1.
inline void aes_chunk_rounds(const table_store& t, int from, std::uint32_t* a, std::uint32_t* b,
                             std::size_t count, std::uint8_t* out) {
    if (from == 1) {
        aes_round_blocks(t, 1, b, a, count);
    }
    for (int r = from == 0 ? 0 : 2; r < aes_rounds; r += 2) {
        aes_round_blocks(t, r, a, b, count);
        aes_round_blocks(t, r + 1, b, a, count);
    }
    for (std::size_t l = 0; l < count; ++l) {
        store_block(a + 4 * l, out + 16 * l);
    }
}

// aes_encrypt_chunk encrypts count (at most aes_chunk) blocks; in and out may
// be the same buffer. The chunk kernels clear their state (the last round is
// the output, a keystream in counter mode) before they return.
inline void aes_encrypt_chunk(const table_store& t, const std::uint8_t* in, std::uint8_t* out,
                              std::size_t count) {
    std::uint32_t a[aes_chunk * 4];
    std::uint32_t b[aes_chunk * 4];
    for (std::size_t l = 0; l < count; ++l) {
        load_block(in + 16 * l, a + 4 * l);
    }
    aes_chunk_rounds(t, 0, a, b, count, out);
    secure_clear(a, 16 * count);
    secure_clear(b, 16 * count);
}

// aes_encrypt_blocks_with encrypts count independent 16-byte blocks from in
// to out: chunks of up to aes_chunk, fewer than aes_lanes left over side by
// side. in and out may be the same buffer (no other overlap). The same
// values as count calls of aes_encrypt_block_with.
inline void aes_encrypt_blocks_with(const table_store& t, const std::uint8_t* in, std::uint8_t* out,
                                    std::size_t count) {
    while (count >= static_cast<std::size_t>(aes_lanes)) {
        const std::size_t n = count < aes_chunk ? count : aes_chunk;
        aes_encrypt_chunk(t, in, out, n);
        count -= n;
        in += 16 * n;
        out += 16 * n;
    }
    aes_encrypt_few(t, in, out, count);
}

// aes_encrypt_counter_chunk encrypts count (at most aes_chunk) counter blocks
// from the counter word first, their first round shared as in
// counter_round_shared.
CORVEL_SCALAR_LOOP inline void aes_encrypt_counter_chunk(const table_store& t,
                                                         const std::uint8_t* prefix,
                                                         std::uint32_t first, std::size_t count,
                                                         std::uint8_t* out) {
    std::uint32_t a[aes_chunk * 4];
    std::uint32_t b[aes_chunk * 4];
    const counter_round first_round = counter_round_shared(t, prefix);
    CORVEL_NO_VECTORIZE
    for (std::size_t l = 0; l < count; ++l) {
        counter_first_round(t, first_round, first + static_cast<std::uint32_t>(l), b + 4 * l);
    }
    aes_chunk_rounds(t, 1, a, b, count, out);
    secure_clear(a, 16 * count);
    secure_clear(b, 16 * count);
}

// aes_encrypt_counter_run_scalar writes to out the encryption of count
// counter blocks, bytes 0-11 of prefix followed by the big-endian words
// first, first + 1, ... (modulo 2^32): chunks of up to aes_chunk, fewer than
// aes_lanes left over written out and encrypted side by side. The same
// values as aes_encrypt_block_with over the blocks written out. The leftover
// blocks go through aes_encrypt_few rather than the counter lanes, which
// stay with the first batch alone, built into it.
inline void aes_encrypt_counter_run_scalar(const table_store& t, const std::uint8_t* prefix,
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
    aes_encrypt_few(t, out, out, count);
}

}  // namespace corvel
