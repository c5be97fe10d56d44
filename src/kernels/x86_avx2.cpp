// The AVX2 kernel set: the PCLMULQDQ GHASH and the AVX2 Base64 steps.
#include "kernels/kernel_record.h"
#include "kernels/x86/cpu_features.h"
#include "kernels/x86/x86_kernels.h"

namespace corvel {

extern const kernel_record x86_avx2_kernels = {
    .name = "avx2",
    .kernel_names = {"scalar", "clmul", "avx2"},
    .runs =
        [](kernel_op op) {
            const cpu_features f = cpu_features_of_this_processor();
            return op == kernel_op::aes || (op == kernel_op::ghash ? f.pclmul : f.avx2);
        },
    .counter_run = nullptr,
    .wide_run_blocks = 0,
    .ghash_blocks = ghash_blocks_clmul,
    .base64_encode = base64_encode_avx2,
    .base64_decode = base64_decode_avx2,
};

}  // namespace corvel
