// The portable kernel set: the scalar AES, the GHASH on 64-bit words and the
// portable Base64 codec, on every processor.
#include "kernels/kernel_record.h"

namespace corvel {

extern const kernel_record portable_kernels = {
    .name = "portable",
    .kernel_names = {"scalar", "portable", "portable"},
    .runs = [](kernel_op) { return true; },
    .counter_run = nullptr,
    .wide_run_blocks = 0,
    .ghash_blocks = nullptr,
    .base64_encode = nullptr,
    .base64_decode = nullptr,
};

}  // namespace corvel
