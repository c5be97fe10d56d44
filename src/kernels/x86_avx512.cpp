// The AVX-512 kernel set: the byte-sliced counter runs (AVX-512 VBMI), the
// VPCLMULQDQ GHASH on ZMM registers and the VBMI Base64 steps.
#include "kernels/kernel_record.h"
#include "kernels/x86/cpu_features.h"
#include "kernels/x86/x86_kernels.h"

namespace corvel {

extern const kernel_record x86_avx512_kernels = {
    .name = "avx512",
    .kernel_names = {"vbmi", "vpclmul", "avx512_vbmi"},
    .runs =
        [](kernel_op op) {
            const cpu_features f = cpu_features_of_this_processor();
            return op == kernel_op::ghash ? f.vpclmul512 : f.avx512_vbmi;
        },
    .counter_run = aes_encrypt_counter_run_vbmi,
    .wide_run_blocks = aes_vbmi_min_blocks,
    .ghash_blocks = ghash_blocks_vpclmul,
    .base64_encode = base64_encode_vbmi,
    .base64_decode = base64_decode_vbmi,
};

}  // namespace corvel
