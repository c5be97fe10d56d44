// The VPCLMULQDQ GHASH kernel, taken where cpu_features says the processor
// and the operating system offer VPCLMULQDQ on ZMM registers (vpclmul512).
// Each group of eight blocks is two ZMM registers of four blocks, multiplied
// by H^8..H^1 laid out the same way and reduced once. Runs too short to
// gain from that go to the PCLMULQDQ kernel, which every such processor has.
// The functions carry their target attributes, so that the library still
// runs on processors without the instructions. The hash subkey and its powers
// go through the multiplier only, with no branch or table index on them, and
// are cleared before the kernel returns.
#include "cipher/ghash.h"
#include "kernels/x86/x86_kernels.h"

// First, so that the compiler's AVX-512 header is read with the warnings it
// needs silenced.
#include "kernels/x86/avx512_intrinsics.h"

#include "common/secure_clear.h"
#include "kernels/x86/ghash_clmul_ops.h"

namespace corvel {

using namespace ghash_clmul_ops;

namespace {

// Emulated, the kernel keeps the native PCLMULQDQ operations it shares with
// the smaller kernel, and with them their target.
#if defined(CORVEL_EMULATE_AVX512)
#define CORVEL_VPCLMUL512_TARGET CORVEL_CLMUL_TARGET
#else
#define CORVEL_VPCLMUL512_TARGET \
    __attribute__((target("avx512f,avx512bw,avx512vl,vpclmulqdq,pclmul,ssse3")))
#endif

// From one group of eight on, the wide groups gain more than forming the
// eight powers costs; shorter runs (a short text's three blocks) take the
// PCLMULQDQ kernel's paths.
constexpr std::size_t long_run = 8;

// wide_powers holds H^8..H^1 (twisted) four to a register, lane j of
// power[0] the power for block j of a group and lane j of power[1] that for
// block 4 + j, with the halves' sums beside them.
struct wide_powers {
    __m512i power[2];
    __m512i halves[2];
};

CORVEL_VPCLMUL512_TARGET inline __m512i lanes_of(__m128i a, __m128i b, __m128i c, __m128i d) {
    const __m512i ab = _mm512_zextsi256_si512(_mm256_set_m128i(b, a));
    const __m512i cd = _mm512_zextsi256_si512(_mm256_set_m128i(d, c));
    return _mm512_shuffle_i64x2(ab, cd, 0x44);  // lanes 0, 1 of ab, then 0, 1 of cd
}

CORVEL_VPCLMUL512_TARGET inline __m128i lane_sum(__m512i v) {
    const __m256i half =
        _mm256_xor_si256(_mm512_castsi512_si256(v), _mm512_extracti64x4_epi64(v, 1));
    return _mm_xor_si128(_mm256_castsi256_si128(half), _mm256_extracti128_si256(half, 1));
}

// load_wide loads four blocks, each as a big-endian 128-bit integer.
CORVEL_VPCLMUL512_TARGET inline __m512i load_wide(const std::uint8_t* p) {
    const __m512i reverse = _mm512_broadcast_i32x4(byte_reverse());
    return _mm512_shuffle_epi8(_mm512_loadu_si512(p), reverse);
}

struct wide_sum {
    __m512i lo;
    __m512i hi;
    __m512i mid;
};

CORVEL_VPCLMUL512_TARGET inline void add_wide(wide_sum& s, __m512i a, __m512i b, __m512i b_halves) {
    const __m512i a_halves = _mm512_xor_si512(a, _mm512_shuffle_epi32(a, _MM_PERM_BADC));
    s.lo = _mm512_xor_si512(s.lo, _mm512_clmulepi64_epi128(a, b, 0x00));
    s.hi = _mm512_xor_si512(s.hi, _mm512_clmulepi64_epi128(a, b, 0x11));
    s.mid = _mm512_xor_si512(s.mid, _mm512_clmulepi64_epi128(a_halves, b_halves, 0x00));
}

CORVEL_VPCLMUL512_TARGET void vpclmul_blocks(const std::uint8_t* h_bytes, std::uint8_t* y_bytes,
                                             const std::uint8_t* data, std::size_t count) {
    const __m128i h = twist(load_block_be(h_bytes));
    __m128i y = load_block_be(y_bytes);
    h_powers p;
    form_powers(h, 8, p);
    wide_powers w;
    w.power[0] = lanes_of(p.power[7], p.power[6], p.power[5], p.power[4]);
    w.power[1] = lanes_of(p.power[3], p.power[2], p.power[1], p.power[0]);
    w.halves[0] = lanes_of(p.halves[7], p.halves[6], p.halves[5], p.halves[4]);
    w.halves[1] = lanes_of(p.halves[3], p.halves[2], p.halves[1], p.halves[0]);
    for (; count >= 8; count -= 8, data += 8 * block_size) {
        // The products of the eight blocks, summed lane by lane and then
        // across the lanes, do not wait for y; the running hash joins them
        // as one more product, y • H^8, before the reduction.
        wide_sum s{_mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512()};
        add_wide(s, load_wide(data), w.power[0], w.halves[0]);
        add_wide(s, load_wide(data + 64), w.power[1], w.halves[1]);
        product_sum sum{lane_sum(s.lo), lane_sum(s.hi), lane_sum(s.mid)};
        add_product(sum, y, p.power[7], p.halves[7]);
        y = reduce_sum(sum);
    }
    if (count > 0) {
        y = hash_group(y, data, count, p);
    }
    secure_clear(&w, sizeof w);
    secure_clear(&p, sizeof p);
    store_block_be(y, y_bytes);
}

}  // namespace

void ghash_blocks_vpclmul(const std::uint8_t* h, std::uint8_t* y, const std::uint8_t* data,
                          std::size_t count) {
    if (count < long_run) {
        ghash_blocks_clmul(h, y, data, count);
    } else {
        vpclmul_blocks(h, y, data, count);
    }
}

}  // namespace corvel
