// The fuzz targets' choice of kernel for an input: a fast kernel where the
// input asks for it and the processor has one, else the portable one, so that
// every input runs on a kernel this machine can run. Each choice is checked
// to be the kernel the library then uses.
#pragma once

#include <cstddef>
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

// kernels_of lists op's kernels in the order of the records, the portable
// one first (platform/kernel_table.h).
inline std::vector<const char*> kernels_of(kernel_op op) {
    std::vector<const char*> kernels(kernel_record_count);
    kernels.resize(distinct_kernels(op, kernels.data()));
    return kernels;
}

// use_up_to pins the last of the first level + 1 kernels of op that the
// processor has: the portable kernel at level 0.
inline void use_up_to(kernel_op op, std::size_t level) {
    const std::vector<const char*> kernels = kernels_of(op);
    std::size_t k = 0;
    for (std::size_t i = 1; i <= level && i < kernels.size(); ++i) {
        if (kernel_available(op, kernels[i])) {
            k = i;
        }
    }
    pin_checked(op, kernels[k]);
}

// use_aes_kernel picks, where fast, the byte-sliced kernel (the second AES
// kernel), where the processor has it.
inline void use_aes_kernel(bool fast) {
    use_up_to(kernel_op::aes, fast ? 1 : 0);
}

// use_ghash_kernel picks the portable GHASH kernel, with fast the PCLMULQDQ
// one (the second), and with wide as well the VPCLMULQDQ one (the third),
// each where the processor has it, else the fastest of those before it that
// it has.
inline void use_ghash_kernel(bool fast, bool wide) {
    use_up_to(kernel_op::ghash, fast ? (wide ? 2 : 1) : 0);
}

inline void use_ghash_kernel(bool fast) {
    use_ghash_kernel(fast, false);
}

// use_base64_kernel picks, where fast, vector kernel number which (modulo
// their count) of those this processor has, in the order of the records.
inline void use_base64_kernel(bool fast, unsigned which) {
    const std::vector<const char*> kernels = kernels_of(kernel_op::base64);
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
