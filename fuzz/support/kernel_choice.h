// The fuzz targets' choice of kernel for an input: the fast kernel where the
// input asks for it and the processor has it, else the portable one, so that
// every input runs on a kernel this machine can run.
#pragma once

#include "cipher/ghash.h"
#include "platform/kernel_table.h"
#include "support/fuzz_check.h"

namespace corvel::fuzz {

inline void use_ghash_kernel(bool fast) {
    FUZZ_CHECK(pin_kernel(fast && kernel_available(ghash_kernel::clmul) ? ghash_kernel::clmul
                                                                        : ghash_kernel::portable));
}

inline void use_base64_kernel(bool fast) {
    FUZZ_CHECK(pin_kernel(fast && kernel_available(base64_kernel::ssse3)
                              ? base64_kernel::ssse3
                              : base64_kernel::portable));
}

}  // namespace corvel::fuzz
