// The fuzz targets' choice of kernel for an input: a fast kernel where the
// input asks for it and the processor has one, else the portable one, so that
// every input runs on a kernel this machine can run. Each choice is checked
// to be the kernel the library then uses.
#pragma once

#include <string_view>
#include <vector>

#include "cipher/ghash.h"
#include "platform/kernel_table.h"
#include "support/fuzz_check.h"

namespace corvel::fuzz {

// pin_checked pins the kernel of op called name and checks that it runs.
inline void pin_checked(kernel_op op, const char* name) {
    FUZZ_CHECK(pin_kernel(op, name));
    FUZZ_CHECK(std::string_view(kernel_name(active_kernels(), op)) == name);
}

inline void use_aes_kernel(bool fast) {
    pin_checked(kernel_op::aes,
                fast && kernel_available(kernel_op::aes, "vbmi") ? "vbmi" : "scalar");
}

// use_ghash_kernel picks the portable GHASH kernel, with fast the PCLMULQDQ
// one, and with wide as well the VPCLMULQDQ one, each where the processor
// has it, else the fastest of those before it that it has.
inline void use_ghash_kernel(bool fast, bool wide) {
    const char* k = "portable";
    if (fast && kernel_available(kernel_op::ghash, "clmul")) {
        k = "clmul";
    }
    if (fast && wide && kernel_available(kernel_op::ghash, "vpclmul")) {
        k = "vpclmul";
    }
    pin_checked(kernel_op::ghash, k);
}

inline void use_ghash_kernel(bool fast) {
    use_ghash_kernel(fast, false);
}

// use_base64_kernel picks, where fast, vector kernel number which (modulo
// their count) of those this processor has, in the order of the records.
inline void use_base64_kernel(bool fast, unsigned which) {
    std::vector<const char*> kernels(kernel_record_count);
    kernels.resize(distinct_kernels(kernel_op::base64, kernels.data()));
    std::vector<const char*> available;
    for (std::size_t i = 1; i < kernels.size(); ++i) {  // past the portable kernel
        if (kernel_available(kernel_op::base64, kernels[i])) {
            available.push_back(kernels[i]);
        }
    }
    pin_checked(kernel_op::base64,
                fast && !available.empty() ? available[which % available.size()] : kernels[0]);
}

}  // namespace corvel::fuzz
