// The kernel table in a process that pins nothing: its first choice is the
// fastest kernel of each primitive that the processor has, judged by the
// compiler's own processor probe rather than the library's; and each kernel
// set names the kernels that a run of that set is meant to check. Nothing
// in this suite pins a kernel, so every test sees the table's first choice.
#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <string>

#include "platform/kernel_table.h"

namespace corvel {
namespace {

// What the compiler's run-time probe (libgcc's or compiler-rt's, which both
// check that the operating system saves the YMM and ZMM registers) says the
// processor offers, in the terms of the kernels' requirements.
struct processor_offers {
    bool ssse3 = false;
    bool pclmul = false;
    bool avx2 = false;
    bool avx512_vbmi = false;  // with AVX-512 F, BW and VL
    bool vpclmul512 = false;   // VPCLMULQDQ, with AVX2, PCLMULQDQ and AVX-512 F, BW and VL
};

processor_offers probe_by_compiler() {
    processor_offers p;
#if defined(__x86_64__) || defined(_M_X64)
    __builtin_cpu_init();
    const bool ssse3 = __builtin_cpu_supports("ssse3") != 0;
    const bool avx2 = __builtin_cpu_supports("avx2") != 0;
    const bool avx512 = __builtin_cpu_supports("avx512f") != 0 &&
                        __builtin_cpu_supports("avx512bw") != 0 &&
                        __builtin_cpu_supports("avx512vl") != 0;
    p.ssse3 = ssse3;
    p.pclmul = ssse3 && __builtin_cpu_supports("pclmul") != 0;
    p.avx2 = avx2;
    p.avx512_vbmi = avx512 && __builtin_cpu_supports("avx512vbmi") != 0;
    p.vpclmul512 = avx512 && avx2 && p.pclmul && __builtin_cpu_supports("vpclmulqdq") != 0;
#endif
#if defined(CORVEL_EMULATE_AVX512)
    // The emulated test build runs the AVX-512 kernels over portable code and
    // tells the table that the processor has them (the VPCLMULQDQ GHASH
    // kernel where PCLMULQDQ, which it runs natively, is there).
    p.avx512_vbmi = true;
    p.vpclmul512 = p.pclmul;
#endif
    return p;
}

std::string describe(const kernel_table& t) {
    return std::string("AES ") + kernel_name(t.aes) + ", GHASH " + kernel_name(t.ghash) +
           ", Base64 " + kernel_name(t.base64);
}

TEST(KernelTable, FirstChoiceIsTheFastestKernelTheProcessorHas) {
    const processor_offers p = probe_by_compiler();
    kernel_table fastest{aes_kernel::scalar, ghash_kernel::portable, base64_kernel::portable};
    if (p.avx512_vbmi) {
        fastest.aes = aes_kernel::vbmi;
    }
    if (p.vpclmul512) {
        fastest.ghash = ghash_kernel::vpclmul;
    } else if (p.pclmul) {
        fastest.ghash = ghash_kernel::clmul;
    }
    if (p.avx512_vbmi) {
        fastest.base64 = base64_kernel::avx512_vbmi;
    } else if (p.avx2) {
        fastest.base64 = base64_kernel::avx2;
    } else if (p.ssse3) {
        fastest.base64 = base64_kernel::ssse3;
    }
    const kernel_table chosen = active_kernels();
    EXPECT_TRUE(chosen == fastest)
        << "chosen: " << describe(chosen) << "; fastest: " << describe(fastest);
    // The choice is made once: a second read gives the same table.
    EXPECT_TRUE(active_kernels() == chosen);

    // What the table offers to pin is what the processor has.
    EXPECT_TRUE(kernel_available(aes_kernel::scalar));
    EXPECT_EQ(kernel_available(aes_kernel::vbmi), p.avx512_vbmi);
    EXPECT_TRUE(kernel_available(ghash_kernel::portable));
    EXPECT_EQ(kernel_available(ghash_kernel::clmul), p.pclmul);
    EXPECT_EQ(kernel_available(ghash_kernel::vpclmul), p.vpclmul512);
    EXPECT_TRUE(kernel_available(base64_kernel::portable));
    EXPECT_EQ(kernel_available(base64_kernel::ssse3), p.ssse3);
    EXPECT_EQ(kernel_available(base64_kernel::avx2), p.avx2);
    EXPECT_EQ(kernel_available(base64_kernel::avx512_vbmi), p.avx512_vbmi);
}

// The suites run once per set by name (--kernels=NAME): each set must pin the
// kernels of its level.
TEST(KernelTable, EachSetNamesTheKernelsOfItsLevel) {
    struct set_case {
        kernel_set set;
        const char* name;
        kernel_table kernels;
    };
    const set_case cases[] = {
        {kernel_set::portable,
         "portable",
         {aes_kernel::scalar, ghash_kernel::portable, base64_kernel::portable}},
        {kernel_set::ssse3,
         "ssse3",
         {aes_kernel::scalar, ghash_kernel::clmul, base64_kernel::ssse3}},
        {kernel_set::avx2, "avx2", {aes_kernel::scalar, ghash_kernel::clmul, base64_kernel::avx2}},
        {kernel_set::avx512,
         "avx512",
         {aes_kernel::vbmi, ghash_kernel::vpclmul, base64_kernel::avx512_vbmi}},
    };
    ASSERT_EQ(std::size(all_kernel_sets), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const set_case& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(all_kernel_sets[i], c.set);
        EXPECT_TRUE(kernels_of(c.set) == c.kernels) << describe(kernels_of(c.set));
        EXPECT_STREQ(kernel_set_name(c.set), c.name);
        kernel_set named =
            c.set == kernel_set::portable ? kernel_set::avx512 : kernel_set::portable;
        EXPECT_TRUE(kernel_set_named(c.name, named));
        EXPECT_EQ(named, c.set);
    }
    kernel_set named = kernel_set::portable;
    EXPECT_FALSE(kernel_set_named("avx", named));
    EXPECT_FALSE(kernel_set_named("", named));
}

}  // namespace
}  // namespace corvel
