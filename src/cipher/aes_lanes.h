// AES-128 of a few independent blocks side by side: each round runs for
// every block before the next round starts, so the lookups of all of them
// are in flight together instead of one block's rounds waiting on each
// other. The engines take it for a call's first batch (the zero block, J0
// and the first counter blocks of a short text) and for the few blocks left
// after whole chunks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cipher/aes_round.h"
#include "common/secure_clear.h"

namespace corvel {

// Blocks in flight at once: four let a call's first batch carry H, the tag
// mask and two counter blocks, so a text of up to 32 bytes costs one batch.
inline constexpr int aes_lanes = 4;

// Counter blocks a call's first batch holds at most: J0 and two keystream
// blocks, beside the zero block when the IV is 12 bytes.
inline constexpr int aes_first_counters = 3;

// aes_lanes_rounds runs rounds from (0 or 1) to 9 for lanes blocks side by
// side. An even round reads a and writes b, an odd one the other way, so the
// state starts in a from round 0 and in b from round 1, and ends in a.
template <int lanes, int from>
CORVEL_INLINE void aes_lanes_rounds(const table_store& t, std::uint32_t (&a)[lanes][4],
                                    std::uint32_t (&b)[lanes][4]) {
    static_assert(from == 0 || from == 1);
    // Unrolled, so that every lane's words stay in registers (bench/README.md).
    if constexpr (from == 1) {
#pragma GCC unroll 8
        for (int l = 0; l < lanes; ++l) {
            aes_round(t, 1, b[l], a[l]);
        }
    }
    for (int r = from == 0 ? 0 : 2; r < aes_rounds; r += 2) {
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

// aes_encrypt_lanes encrypts lanes independent blocks from in to out, which
// may be the same buffer. The same values as aes_encrypt_block_with, per
// block.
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
    secure_clear(a, sizeof a);
    secure_clear(b, sizeof b);
}

// aes_encrypt_few encrypts count (below aes_lanes) blocks as one batch.
inline void aes_encrypt_few(const table_store& t, const std::uint8_t* in, std::uint8_t* out,
                            std::size_t count) {
    static_assert(aes_lanes == 4, "one case per count below aes_lanes");
    switch (count) {
        case 1:
            aes_encrypt_lanes<1>(t, in, out);
            break;
        case 2:
            aes_encrypt_lanes<2>(t, in, out);
            break;
        case 3:
            aes_encrypt_lanes<3>(t, in, out);
            break;
        default:
            break;
    }
}

// aes_encrypt_counter_lanes encrypts, side by side, counters blocks that are
// the 12 bytes at prefix followed by the big-endian words first, first + 1,
// ... (modulo 2^32); with lead_zero, the zero block comes first, whose first
// round reads entry 0 of every table. The blocks go to out in that order;
// the round states that the first round leaves in memory are cleared before
// it returns.
template <int counters, bool lead_zero>
inline void aes_encrypt_counter_lanes(const table_store& t, const std::uint8_t* prefix,
                                      std::uint32_t first, std::uint8_t* out) {
    constexpr int z = lead_zero ? 1 : 0;
    constexpr int lanes = counters + z;
    std::uint32_t a[lanes][4];
    std::uint32_t b[lanes][4];
    if constexpr (lead_zero) {
        const std::uint32_t zero[4] = {};
        b[0][0] = round_word<0>(t, zero);
        b[0][1] = round_word<1>(t, zero);
        b[0][2] = round_word<2>(t, zero);
        b[0][3] = round_word<3>(t, zero);
    }
    const counter_round first_round = counter_round_shared(t, prefix);
    for (int l = 0; l < counters; ++l) {
        counter_first_round(t, first_round, first + static_cast<std::uint32_t>(l), b[z + l]);
    }
    aes_lanes_rounds<lanes, 1>(t, a, b);
    for (int l = 0; l < lanes; ++l) {
        store_block(a[l], out + 16 * l);
    }
    secure_clear(b, sizeof b);
}

// aes_encrypt_counter_batch_with is aes_encrypt_counter_lanes for a count of
// 1 to aes_first_counters counter blocks chosen at run time; other counts
// write nothing.
inline void aes_encrypt_counter_batch_with(const table_store& t, bool lead_zero,
                                           const std::uint8_t* prefix, std::uint32_t first,
                                           std::size_t counters, std::uint8_t* out) {
    static_assert(aes_first_counters == 3, "one case per count and lead_zero");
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

}  // namespace corvel
