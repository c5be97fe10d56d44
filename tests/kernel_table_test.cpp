// The kernel table in a process that pins nothing: its first choice is the
// fastest kernel of each primitive that the processor has, judged by the
// compiler's own processor probe rather than the library's; and each kernel
// set names the kernels that a run of that set is meant to check. Nothing
// in this suite pins a kernel, so every test sees the table's first choice.
#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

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

struct kernel_names {
    const char* aes;
    const char* ghash;
    const char* base64;
};

std::string describe(const kernel_names& k) {
    return std::string("AES ") + k.aes + ", GHASH " + k.ghash + ", Base64 " + k.base64;
}

kernel_names names_of(const kernel_record& r) {
    return {kernel_name(r, kernel_op::aes), kernel_name(r, kernel_op::ghash),
            kernel_name(r, kernel_op::base64)};
}

bool operator==(const kernel_names& a, const kernel_names& b) {
    return std::string(a.aes) == b.aes && std::string(a.ghash) == b.ghash &&
           std::string(a.base64) == b.base64;
}

TEST(KernelTable, FirstChoiceIsTheFastestKernelTheProcessorHas) {
    const processor_offers p = probe_by_compiler();
    kernel_names fastest{"scalar", "portable", "portable"};
    if (p.avx512_vbmi) {
        fastest.aes = "vbmi";
    }
    if (p.vpclmul512) {
        fastest.ghash = "vpclmul";
    } else if (p.pclmul) {
        fastest.ghash = "clmul";
    }
    if (p.avx512_vbmi) {
        fastest.base64 = "avx512_vbmi";
    } else if (p.avx2) {
        fastest.base64 = "avx2";
    } else if (p.ssse3) {
        fastest.base64 = "ssse3";
    }
    const kernel_record& chosen = active_kernels();
    EXPECT_TRUE(names_of(chosen) == fastest)
        << "chosen: " << describe(names_of(chosen)) << "; fastest: " << describe(fastest);
    // The choice is made once: a second read gives the same record.
    EXPECT_EQ(&active_kernels(), &chosen);

    // What the table offers to pin is what the processor has.
    EXPECT_TRUE(kernel_available(kernel_op::aes, "scalar"));
    EXPECT_EQ(kernel_available(kernel_op::aes, "vbmi"), p.avx512_vbmi);
    EXPECT_TRUE(kernel_available(kernel_op::ghash, "portable"));
    EXPECT_EQ(kernel_available(kernel_op::ghash, "clmul"), p.pclmul);
    EXPECT_EQ(kernel_available(kernel_op::ghash, "vpclmul"), p.vpclmul512);
    EXPECT_TRUE(kernel_available(kernel_op::base64, "portable"));
    EXPECT_EQ(kernel_available(kernel_op::base64, "ssse3"), p.ssse3);
    EXPECT_EQ(kernel_available(kernel_op::base64, "avx2"), p.avx2);
    EXPECT_EQ(kernel_available(kernel_op::base64, "avx512_vbmi"), p.avx512_vbmi);
    EXPECT_FALSE(kernel_available(kernel_op::base64, "vbmi"));
}

// The suites run once per set by name (--kernels=NAME): each set must pin the
// kernels of its level, and the build lists the sets of its processor family.
TEST(KernelTable, EachSetNamesTheKernelsOfItsLevel) {
    struct set_case {
        const char* name;
        kernel_names kernels;
    };
    const set_case cases[] = {
        {"portable", {"scalar", "portable", "portable"}},
#if defined(__x86_64__) || defined(_M_X64)
        {"ssse3", {"scalar", "clmul", "ssse3"}},
        {"avx2", {"scalar", "clmul", "avx2"}},
        {"avx512", {"vbmi", "vpclmul", "avx512_vbmi"}},
#endif
    };
    ASSERT_EQ(kernel_record_count, std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const set_case& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(kernel_records[i]->name, c.name);
        EXPECT_TRUE(names_of(*kernel_records[i]) == c.kernels)
            << describe(names_of(*kernel_records[i]));
        EXPECT_EQ(kernel_set_named(c.name), kernel_records[i]);
    }
    EXPECT_EQ(kernel_set_named("avx"), nullptr);
    EXPECT_EQ(kernel_set_named(""), nullptr);
}

// Each primitive's kernels, each once, in the order of the records: what the
// suites and fuzzers of one primitive run.
TEST(KernelTable, DistinctKernelsListEachKernelOnce) {
    struct op_case {
        kernel_op op;
        std::vector<std::string> kernels;
    };
    const op_case cases[] = {
#if defined(__x86_64__) || defined(_M_X64)
        {kernel_op::aes, {"scalar", "vbmi"}},
        {kernel_op::ghash, {"portable", "clmul", "vpclmul"}},
        {kernel_op::base64, {"portable", "ssse3", "avx2", "avx512_vbmi"}},
#else
        {kernel_op::aes, {"scalar"}},
        {kernel_op::ghash, {"portable"}},
        {kernel_op::base64, {"portable"}},
#endif
    };
    for (const op_case& c : cases) {
        std::vector<const char*> out(kernel_record_count);
        out.resize(distinct_kernels(c.op, out.data()));
        EXPECT_EQ(std::vector<std::string>(out.begin(), out.end()), c.kernels);
    }
}

}  // namespace
}  // namespace corvel
