#include "kernels/x86/cpu_features.h"

#include <atomic>
#include <cstdint>

#include <cpuid.h>

namespace corvel {

namespace {

// xgetbv0 reads XCR0, the register states the operating system saves.
__attribute__((target("xsave"))) unsigned long long xgetbv0() {
    unsigned int lo = 0;
    unsigned int hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return static_cast<unsigned long long>(hi) << 32 | lo;
}

cpu_features probe() {
    cpu_features f;
    unsigned int a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) {
        return f;
    }
    f.ssse3 = (c & bit_SSSE3) != 0;
    f.pclmul = f.ssse3 && (c & bit_PCLMUL) != 0;
    const bool osxsave = (c & bit_OSXSAVE) != 0;
    const bool avx = (c & bit_AVX) != 0;
    if (!osxsave || !avx) {
        return f;
    }
    const unsigned long long xcr0 = xgetbv0();
    const bool ymm_saved = (xcr0 & 0x6) == 0x6;    // SSE and AVX state
    const bool zmm_saved = (xcr0 & 0xE6) == 0xE6;  // and opmask, ZMM_Hi256, Hi16_ZMM
    if (!ymm_saved || __get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) {
        return f;
    }
    f.avx2 = (b & bit_AVX2) != 0;
    const bool vpclmulqdq = (c & (1u << 10)) != 0;
    f.vpclmul = f.avx2 && f.pclmul && vpclmulqdq;
    f.avx512 =
        zmm_saved && (b & bit_AVX512F) != 0 && (b & bit_AVX512BW) != 0 && (b & bit_AVX512VL) != 0;
    f.avx512_vbmi = f.avx512 && (c & bit_AVX512VBMI) != 0;
    f.vpclmul512 = f.avx512 && f.vpclmul;
    return f;
}

#if defined(CORVEL_EMULATE_AVX512)

// A test build whose AVX-512 kernels run over portable code
// (kernels/x86/avx512_intrinsics.h) takes them as present on any processor;
// the VPCLMULQDQ GHASH kernel also runs the PCLMULQDQ operations natively.
cpu_features emulated(cpu_features f) {
    f.avx512 = true;
    f.avx512_vbmi = true;
    f.vpclmul512 = f.pclmul;
    return f;
}

#endif

// The features packed into one word, bit 31 set once probed: constant
// initialised, so that no guard of a dynamic initialisation is made, and
// every thread that probes first writes the same value.
constinit std::atomic<std::uint32_t> probed{0};

std::uint32_t pack(const cpu_features& f) {
    return 1u << 31 | std::uint32_t{f.ssse3} | std::uint32_t{f.pclmul} << 1 |
           std::uint32_t{f.avx2} << 2 | std::uint32_t{f.vpclmul} << 3 |
           std::uint32_t{f.avx512} << 4 | std::uint32_t{f.avx512_vbmi} << 5 |
           std::uint32_t{f.vpclmul512} << 6;
}

}  // namespace

cpu_features cpu_features_of_this_processor() {
    std::uint32_t bits = probed.load(std::memory_order_relaxed);
    if (bits == 0) {
#if defined(CORVEL_EMULATE_AVX512)
        bits = pack(emulated(probe()));
#else
        bits = pack(probe());
#endif
        probed.store(bits, std::memory_order_relaxed);
    }
    cpu_features f;
    f.ssse3 = (bits & 1) != 0;
    f.pclmul = (bits & 2) != 0;
    f.avx2 = (bits & 4) != 0;
    f.vpclmul = (bits & 8) != 0;
    f.avx512 = (bits & 16) != 0;
    f.avx512_vbmi = (bits & 32) != 0;
    f.vpclmul512 = (bits & 64) != 0;
    return f;
}

}  // namespace corvel
