// The fuzz targets' choice of kernel for an input: the fast kernel where the
// input asks for it and the processor has it, else the portable one, so that
// every input runs on a kernel this machine can run.
#pragma once

#include "cipher/ghash.h"
#include "encoding/base64_kernel.h"
#include "support/fuzz_check.h"

namespace corvel::fuzz {

// use_ghash_kernel picks the portable GHASH kernel, with fast the PCLMULQDQ
// one, and with wide as well the VPCLMULQDQ one, each where the processor
// has it, else the fastest of those before it that it has.
inline void use_ghash_kernel(bool fast, bool wide) {
    ghash_kernel k = ghash_kernel::portable;
    if (fast && ghash_kernel_available(ghash_kernel::clmul)) {
        k = ghash_kernel::clmul;
    }
    if (fast && wide && ghash_kernel_available(ghash_kernel::vpclmul)) {
        k = ghash_kernel::vpclmul;
    }
    FUZZ_CHECK(select_ghash_kernel(k));
}

inline void use_base64_kernel(bool fast) {
    select_base64_kernel(fast && base64_kernel_available(base64_kernel::ssse3)
                             ? base64_kernel::ssse3
                             : base64_kernel::portable);
}

}  // namespace corvel::fuzz
