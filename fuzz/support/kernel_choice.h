// The fuzz targets' choice of kernel for an input: a fast kernel where the
// input asks for it and the processor has one, else the portable one, so that
// every input runs on a kernel this machine can run. Each choice is checked
// to be the kernel the library then uses.
#pragma once

#include "cipher/ghash.h"
#include "platform/kernel_table.h"
#include "support/fuzz_check.h"

namespace corvel::fuzz {

inline void use_aes_kernel(bool fast) {
    FUZZ_CHECK(pin_kernel(fast && kernel_available(aes_kernel::vbmi) ? aes_kernel::vbmi
                                                                     : aes_kernel::scalar));
}

// use_ghash_kernel picks the portable GHASH kernel, with fast the PCLMULQDQ
// one, and with wide as well the VPCLMULQDQ one, each where the processor
// has it, else the fastest of those before it that it has.
inline void use_ghash_kernel(bool fast, bool wide) {
    ghash_kernel k = ghash_kernel::portable;
    if (fast && kernel_available(ghash_kernel::clmul)) {
        k = ghash_kernel::clmul;
    }
    if (fast && wide && kernel_available(ghash_kernel::vpclmul)) {
        k = ghash_kernel::vpclmul;
    }
    FUZZ_CHECK(pin_kernel(k));
}

inline void use_ghash_kernel(bool fast) {
    FUZZ_CHECK(pin_kernel(fast && kernel_available(ghash_kernel::clmul) ? ghash_kernel::clmul
                                                                        : ghash_kernel::portable));
}

// use_base64_kernel picks, where fast, vector kernel number which (modulo
// their count) of those this processor has.
inline void use_base64_kernel(bool fast, unsigned which) {
    base64_kernel available[3] = {};
    unsigned count = 0;
    for (const base64_kernel k :
         {base64_kernel::ssse3, base64_kernel::avx2, base64_kernel::avx512_vbmi}) {
        if (kernel_available(k)) {
            available[count++] = k;
        }
    }
    const base64_kernel chosen =
        fast && count != 0 ? available[which % count] : base64_kernel::portable;
    pin_kernel(chosen);
    FUZZ_CHECK(active_kernels().base64 == chosen);
}

}  // namespace corvel::fuzz
