#include "kernels/x86/x86_kernels.h"

#include <cstring>

#include "cipher/aes_chunk.h"
#include "common/secure_clear.h"

#include "kernels/x86/avx512_intrinsics.h"

namespace corvel {

namespace {

#define CORVEL_VBMI_TARGET CORVEL_AVX512_TARGET("avx512f,avx512bw,avx512vl,avx512vbmi")

// A group's state: plane 4w + i holds byte i of word w of its 64 blocks.
struct group_state {
    __m512i plane[16];
};

// lookup_plane is plane k of a table (its four registers q) at the 64
// indexes idx: entries 0-127 and 128-255 by two permutes, bit 7 choosing.
CORVEL_VBMI_TARGET inline __m512i lookup_plane(const __m512i q[4], __m512i idx, __mmask64 high) {
    const __m512i lo = _mm512_permutex2var_epi8(q[0], idx, q[1]);
    const __m512i hi = _mm512_permutex2var_epi8(q[2], idx, q[3]);
    return _mm512_mask_blend_epi8(high, lo, hi);
}

// load_table loads the four planes of table n, four registers each.
CORVEL_VBMI_TARGET inline void load_table(const aes_byte_planes& p, int n, __m512i q[4][4]) {
    for (int k = 0; k < 4; ++k) {
        for (int h = 0; h < 4; ++h) {
            q[k][h] = _mm512_load_si512(p.p[n][k] + 64 * h);
        }
    }
}

// vbmi_round computes round r (1..9) for groups groups: output word j is the
// XOR of the lookups of tables 16r + 4j + i at byte i of input word
// (j + i) mod 4. Each table's planes are loaded once and serve every group.
CORVEL_VBMI_TARGET void vbmi_round(const aes_byte_planes& p, int r, const group_state* in,
                                   group_state* out, std::size_t groups) {
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            __m512i q[4][4];
            load_table(p, 16 * r + 4 * j + i, q);
            const int source = 4 * ((j + i) & 3) + i;
            for (std::size_t g = 0; g < groups; ++g) {
                const __m512i idx = in[g].plane[source];
                const __mmask64 high = _mm512_movepi8_mask(idx);
                for (int k = 0; k < 4; ++k) {
                    const __m512i v = lookup_plane(q[k], idx, high);
                    out[g].plane[4 * j + k] =
                        i == 0 ? v : _mm512_xor_si512(out[g].plane[4 * j + k], v);
                }
            }
        }
    }
}

// counter_planes returns the four index planes of word 3 of the 64 counter
// blocks from base: byte i of word 3 is byte 3 - i of the big-endian count.
CORVEL_VBMI_TARGET inline void counter_planes(std::uint32_t base, __m512i w3[4]) {
    const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    __m512i count[4];
    for (int q = 0; q < 4; ++q) {
        count[q] = _mm512_add_epi32(
            _mm512_set1_epi32(static_cast<int>(base + 16 * static_cast<std::uint32_t>(q))), lanes);
    }
    for (int i = 0; i < 4; ++i) {
        const unsigned shift = 8 * (3 - i);
        __m512i plane =
            _mm512_castsi128_si512(_mm512_cvtepi32_epi8(_mm512_srli_epi32(count[0], shift)));
        plane =
            _mm512_inserti32x4(plane, _mm512_cvtepi32_epi8(_mm512_srli_epi32(count[1], shift)), 1);
        plane =
            _mm512_inserti32x4(plane, _mm512_cvtepi32_epi8(_mm512_srli_epi32(count[2], shift)), 2);
        plane =
            _mm512_inserti32x4(plane, _mm512_cvtepi32_epi8(_mm512_srli_epi32(count[3], shift)), 3);
        w3[i] = plane;
    }
}

// first_round computes round 0 of groups groups of counter blocks from
// first: the lookups of bytes 0-11 are the same in every block (shared, as
// counter_round_shared makes them), so each output word adds only the one
// lookup at a byte of word 3, table 16 * 0 + 4j + (3 - j) mod 4.
CORVEL_VBMI_TARGET void first_round(const aes_byte_planes& p, const counter_round& shared,
                                    std::uint32_t first, group_state* out, std::size_t groups) {
    for (std::size_t g = 0; g < groups; ++g) {
        counter_planes(first + static_cast<std::uint32_t>(g * aes_vbmi_group), out[g].plane + 12);
    }
    // Output word j reads plane 12 + (3 - j) mod 4 before it writes planes
    // 4j..4j + 3: word 3's index planes are each read before they are replaced.
    for (int j = 0; j < 4; ++j) {
        const int i = (3 - j) & 3;
        __m512i q[4][4];
        load_table(p, 4 * j + i, q);
        for (std::size_t g = 0; g < groups; ++g) {
            const __m512i idx = out[g].plane[12 + i];
            const __mmask64 high = _mm512_movepi8_mask(idx);
            for (int k = 0; k < 4; ++k) {
                const __m512i c = _mm512_set1_epi8(static_cast<char>(shared.shared[j] >> (8 * k)));
                out[g].plane[4 * j + k] = _mm512_xor_si512(c, lookup_plane(q[k], idx, high));
            }
        }
    }
}

// store_group writes the first blocks (at most 64) of a group's state to
// out in block order: bytes to words by 8- and 16-bit unpacks, words to
// blocks by 32- and 64-bit unpacks, then the 128-bit lanes transposed.
CORVEL_VBMI_TARGET void store_group(const group_state& s, std::size_t blocks, std::uint8_t* out) {
    __m512i w[4][4];  // w[j][n], lane L: word j of blocks 16L + 4n .. 16L + 4n + 3
    for (int j = 0; j < 4; ++j) {
        const __m512i* b = s.plane + 4 * j;
        const __m512i a01 = _mm512_unpacklo_epi8(b[0], b[1]);
        const __m512i b01 = _mm512_unpackhi_epi8(b[0], b[1]);
        const __m512i a23 = _mm512_unpacklo_epi8(b[2], b[3]);
        const __m512i b23 = _mm512_unpackhi_epi8(b[2], b[3]);
        w[j][0] = _mm512_unpacklo_epi16(a01, a23);
        w[j][1] = _mm512_unpackhi_epi16(a01, a23);
        w[j][2] = _mm512_unpacklo_epi16(b01, b23);
        w[j][3] = _mm512_unpackhi_epi16(b01, b23);
    }
    for (int n = 0; n < 4; ++n) {
        const __m512i t0 = _mm512_unpacklo_epi32(w[0][n], w[1][n]);
        const __m512i t1 = _mm512_unpackhi_epi32(w[0][n], w[1][n]);
        const __m512i t2 = _mm512_unpacklo_epi32(w[2][n], w[3][n]);
        const __m512i t3 = _mm512_unpackhi_epi32(w[2][n], w[3][n]);
        // r[q], lane L: block 16L + 4n + q.
        const __m512i r0 = _mm512_unpacklo_epi64(t0, t2);
        const __m512i r1 = _mm512_unpackhi_epi64(t0, t2);
        const __m512i r2 = _mm512_unpacklo_epi64(t1, t3);
        const __m512i r3 = _mm512_unpackhi_epi64(t1, t3);
        const __m512i u0 = _mm512_shuffle_i64x2(r0, r1, 0x44);
        const __m512i u1 = _mm512_shuffle_i64x2(r0, r1, 0xEE);
        const __m512i u2 = _mm512_shuffle_i64x2(r2, r3, 0x44);
        const __m512i u3 = _mm512_shuffle_i64x2(r2, r3, 0xEE);
        // z[L]: blocks 16L + 4n .. 16L + 4n + 3.
        const __m512i z[4] = {
            _mm512_shuffle_i64x2(u0, u2, 0x88), _mm512_shuffle_i64x2(u0, u2, 0xDD),
            _mm512_shuffle_i64x2(u1, u3, 0x88), _mm512_shuffle_i64x2(u1, u3, 0xDD)};
        for (int l = 0; l < 4; ++l) {
            const std::size_t at =
                16 * static_cast<std::size_t>(l) + 4 * static_cast<std::size_t>(n);
            if (at + 4 <= blocks) {
                _mm512_storeu_si512(out + 16 * at, z[l]);
            } else if (at < blocks) {
                const __mmask64 m = (__mmask64{1} << (16 * (blocks - at))) - 1;
                _mm512_mask_storeu_epi8(out + 16 * at, m, z[l]);
            }
        }
    }
}

// entry_of reads entry x of table n back from its planes.
inline std::uint32_t entry_of(const aes_byte_planes& p, int n, unsigned x) {
    return std::uint32_t{p.p[n][0][x]} | std::uint32_t{p.p[n][1][x]} << 8 |
           std::uint32_t{p.p[n][2][x]} << 16 | std::uint32_t{p.p[n][3][x]} << 24;
}

// counter_round_of_planes is counter_round_shared over the planes: round 0's
// twelve lookups at bytes 0-11 of prefix, three per output word.
counter_round counter_round_of_planes(const aes_byte_planes& p, const std::uint8_t* prefix) {
    const std::uint32_t w0 = load_le32(prefix);
    const std::uint32_t w1 = load_le32(prefix + 4);
    const std::uint32_t w2 = load_le32(prefix + 8);
    return {
        {entry_of(p, 0, w0 & 0xFF) ^ entry_of(p, 1, (w1 >> 8) & 0xFF) ^
             entry_of(p, 2, (w2 >> 16) & 0xFF),
         entry_of(p, 4, w1 & 0xFF) ^ entry_of(p, 5, (w2 >> 8) & 0xFF) ^ entry_of(p, 7, w0 >> 24),
         entry_of(p, 8, w2 & 0xFF) ^ entry_of(p, 10, (w0 >> 16) & 0xFF) ^ entry_of(p, 11, w1 >> 24),
         entry_of(p, 13, (w0 >> 8) & 0xFF) ^ entry_of(p, 14, (w1 >> 16) & 0xFF) ^
             entry_of(p, 15, w2 >> 24)}};
}

// clear_groups zeroes the planes of count groups with vector stores, which
// the empty assembly statement after them keeps.
CORVEL_VBMI_TARGET void clear_groups(group_state* g, std::size_t count) {
    const __m512i zero = _mm512_setzero_si512();
    for (std::size_t i = 0; i < count; ++i) {
        for (__m512i& p : g[i].plane) {
            p = zero;
        }
    }
    __asm__ __volatile__("" : : "r"(g) : "memory");
}

// vbmi_pass encrypts blocks (at most 64 * aes_vbmi_pass_groups) counter
// blocks from first into out: round 0 from the shared lookups, rounds 1-9
// through the planes, each round for every group before the next. Its
// planes, which hold the last two rounds' states and the keystream among
// them, are cleared before it returns.
CORVEL_VBMI_TARGET void vbmi_pass(const aes_byte_planes& p, const counter_round& shared,
                                  std::uint32_t first, std::size_t blocks, std::uint8_t* out) {
    group_state a[aes_vbmi_pass_groups];
    group_state b[aes_vbmi_pass_groups];
    const std::size_t groups = (blocks + aes_vbmi_group - 1) / aes_vbmi_group;
    first_round(p, shared, first, b, groups);
    for (int r = 1; r < 10; r += 2) {
        vbmi_round(p, r, b, a, groups);
        if (r + 1 < 10) {
            vbmi_round(p, r + 1, a, b, groups);
        }
    }
    for (std::size_t g = 0; g < groups; ++g) {
        const std::size_t done = g * aes_vbmi_group;
        const std::size_t left = blocks - done;
        store_group(a[g], left < aes_vbmi_group ? left : aes_vbmi_group, out + 16 * done);
    }
    clear_groups(a, groups);
    clear_groups(b, groups);
}

}  // namespace

void aes_encrypt_counter_run_vbmi(const aes_byte_planes& planes, const std::uint8_t* prefix,
                                  std::uint32_t first, std::size_t count, std::uint8_t* out) {
    if (count == 0) {
        return;
    }
    const counter_round shared = counter_round_of_planes(planes, prefix);
    constexpr std::size_t pass = aes_vbmi_group * aes_vbmi_pass_groups;
    while (count > 0) {
        const std::size_t n = count < pass ? count : pass;
        vbmi_pass(planes, shared, first, n, out);
        count -= n;
        first += static_cast<std::uint32_t>(n);
        out += 16 * n;
    }
}

}  // namespace corvel
