// What the processor and the operating system let the library's vector
// kernels use, probed once per process. A feature counts only where the
// processor reports it and, for the AVX families, the operating system saves
// the registers it needs (XGETBV). x86-64 only: the x86 records ask it
// whether the processor runs their kernels.
#pragma once

namespace corvel {

struct cpu_features {
    bool ssse3 = false;
    bool pclmul = false;       // PCLMULQDQ, with SSSE3
    bool avx2 = false;         // AVX2, with the YMM state saved
    bool vpclmul = false;      // VPCLMULQDQ on YMM, with AVX2
    bool avx512 = false;       // AVX-512 F, BW and VL, with the ZMM state saved
    bool avx512_vbmi = false;  // AVX-512 VBMI, with avx512
    bool vpclmul512 = false;   // VPCLMULQDQ on ZMM, with avx512
};

// cpu_features_of_this_processor returns the features, probed at the first
// call; reentrant and cheap after it.
cpu_features cpu_features_of_this_processor();

}  // namespace corvel
