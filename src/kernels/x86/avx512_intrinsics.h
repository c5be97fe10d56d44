// The intrinsics of the AVX-512 kernels (the byte-sliced AES, the VBMI
// Base64 and the VPCLMULQDQ GHASH), x86-64 only, and CORVEL_AVX512_TARGET,
// the target attribute of their functions.
//
// In a test build configured with CORVEL_EMULATE_AVX512 the AVX-512
// intrinsics, and the 256-bit ones the kernels use beside them, are SIMDe's
// portable code under the same names, and the attribute is empty: the
// kernels then run on any x86-64 processor; the 128-bit intrinsics stay the
// processor's own. The shipped library never includes SIMDe
// (CMakeLists.txt).
#pragma once

// GCC 12's AVX-512 headers seed some results with a self-initialised
// variable, which -Wuninitialized reports at every use (GCC bug 105593).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#pragma GCC diagnostic pop

#if !defined(CORVEL_EMULATE_AVX512)

#define CORVEL_AVX512_TARGET(features) __attribute__((target(features)))

#else

#include <bit>
#include <cstdint>
#include <cstring>

// Only the 256- and 512-bit names are taken over: the 128-bit SSE, SSSE3
// and PCLMULQDQ intrinsics stay the processor's own. With the compiler's
// <immintrin.h> included first, SIMDe's 512-bit type is the compiler's
// __m512i and its 256-bit type one of its own, for which __m256i then
// stands.
#define SIMDE_X86_AVX_ENABLE_NATIVE_ALIASES
#define SIMDE_X86_AVX2_ENABLE_NATIVE_ALIASES
#define SIMDE_X86_AVX512F_ENABLE_NATIVE_ALIASES
#define SIMDE_X86_AVX512BW_ENABLE_NATIVE_ALIASES
#define SIMDE_X86_AVX512VL_ENABLE_NATIVE_ALIASES
#define SIMDE_X86_AVX512VBMI_ENABLE_NATIVE_ALIASES
#define SIMDE_X86_VPCLMULQDQ_ENABLE_NATIVE_ALIASES
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <simde/x86/avx512.h>
#include <simde/x86/clmul.h>
#pragma GCC diagnostic pop

// The emulated kernels pass their vectors between functions compiled alike,
// all without AVX: that such a call differs from one compiled with AVX-512
// concerns none of them. Clang reports each of SIMDe's loops marked for
// vectorising that it leaves as they are, where they are inlined.
#pragma GCC diagnostic ignored "-Wpsabi"
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpass-failed"
#endif

static_assert(sizeof(__m512i) == 64 && sizeof(__m256i) == 32 && sizeof(__m128i) == 16);

#define CORVEL_AVX512_TARGET(features)

// What SIMDe 0.7.4 lacks or gets wrong, byte by byte over memory: each is
// the instruction's definition, in the intrinsic's name.
namespace corvel::emulated_avx512 {

template <typename To, typename From>
inline To bytes_as(const From& from) {
    static_assert(sizeof(To) == sizeof(From));
    To to;
    std::memcpy(&to, &from, sizeof to);
    return to;
}

struct bytes64 {
    std::uint8_t b[64];
};
struct words64 {
    std::uint64_t w[8];
};
struct dwords64 {
    std::uint32_t d[16];
};

// Byte i is the low byte of 32-bit element i.
inline __m128i cvtepi32_epi8(__m512i a) {
    const dwords64 in = bytes_as<dwords64>(a);
    std::uint8_t out[16];
    for (int i = 0; i < 16; ++i) {
        out[i] = static_cast<std::uint8_t>(in.d[i]);
    }
    return bytes_as<__m128i>(out);
}

// Writes byte i of a where bit i of k is set, and nothing else.
inline void mask_storeu_epi8(void* p, std::uint64_t k, __m512i a) {
    const bytes64 in = bytes_as<bytes64>(a);
    auto* out = static_cast<std::uint8_t*>(p);
    for (int i = 0; i < 64; ++i) {
        if ((k >> i & 1) != 0) {
            out[i] = in.b[i];
        }
    }
}

// Reads byte i where bit i of k is set, and nothing else: a load at the end
// of a buffer reads only what the buffer holds. The other bytes are zero.
inline __m512i maskz_loadu_epi8(std::uint64_t k, const void* p) {
    const auto* in = static_cast<const std::uint8_t*>(p);
    bytes64 out{};
    for (int i = 0; i < 64; ++i) {
        if ((k >> i & 1) != 0) {
            out.b[i] = in[i];
        }
    }
    return bytes_as<__m512i>(out);
}

// In each 128-bit lane, 32-bit element j is element (imm >> 2j) & 3.
inline __m512i shuffle_epi32(__m512i a, int imm) {
    const dwords64 in = bytes_as<dwords64>(a);
    dwords64 out;
    for (int lane = 0; lane < 4; ++lane) {
        for (int j = 0; j < 4; ++j) {
            out.d[4 * lane + j] = in.d[4 * lane + ((imm >> (2 * j)) & 3)];
        }
    }
    return bytes_as<__m512i>(out);
}

// a in the low half, zeros above.
inline __m512i zextsi256_si512(__m256i a) {
    bytes64 out{};
    std::memcpy(out.b, &a, sizeof a);
    return bytes_as<__m512i>(out);
}

// Byte i is the 8 bits of 64-bit element i / 8 of b from bit control byte
// i mod 64, wrapping round: the element rotated right by that. (SIMDe's own
// shifts the element left by 64 for a control of 0.)
inline __m512i multishift_epi64_epi8(__m512i control, __m512i b) {
    const bytes64 c = bytes_as<bytes64>(control);
    const words64 w = bytes_as<words64>(b);
    bytes64 out;
    for (int i = 0; i < 64; ++i) {
        out.b[i] = static_cast<std::uint8_t>(std::rotr(w.w[i / 8], c.b[i] & 63));
    }
    return bytes_as<__m512i>(out);
}

}  // namespace corvel::emulated_avx512

#undef _mm512_cvtepi32_epi8
#define _mm512_cvtepi32_epi8(a) ::corvel::emulated_avx512::cvtepi32_epi8(a)
#undef _mm512_mask_storeu_epi8
#define _mm512_mask_storeu_epi8(p, k, a) ::corvel::emulated_avx512::mask_storeu_epi8(p, k, a)
#undef _mm512_maskz_loadu_epi8
#define _mm512_maskz_loadu_epi8(k, p) ::corvel::emulated_avx512::maskz_loadu_epi8(k, p)
#undef _mm512_shuffle_epi32
#define _mm512_shuffle_epi32(a, imm) ::corvel::emulated_avx512::shuffle_epi32(a, imm)
#undef _mm512_zextsi256_si512
#define _mm512_zextsi256_si512(a) ::corvel::emulated_avx512::zextsi256_si512(a)
#undef _mm512_multishift_epi64_epi8
#define _mm512_multishift_epi64_epi8(c, b) ::corvel::emulated_avx512::multishift_epi64_epi8(c, b)

// SIMDe's alias takes four arguments where the intrinsic takes two.
#undef _mm512_madd_epi16
#define _mm512_madd_epi16(a, b) simde_mm512_madd_epi16(a, b)

// SIMDe has the lane shuffle, which masks aside is the same for both element
// sizes, under its 32-bit name alone.
#undef _mm512_shuffle_i64x2
#define _mm512_shuffle_i64x2(a, b, imm) simde_mm512_shuffle_i32x4(a, b, imm)

#endif  // CORVEL_EMULATE_AVX512
