// The Base64 kernels and the choice between them. The portable kernel runs
// everywhere; on x86-64 the SSSE3, AVX2 and AVX-512 VBMI kernels take 16, 32
// and 64 characters per step, and the first call chooses the widest the
// processor has. All give the same output to the bit: the tests run every
// kernel this processor has through the same cases. This header is internal
// to the codec and its tests; nothing of it is exported.
#pragma once

namespace corvel {

enum class base64_kernel { portable, ssse3, avx2, avx512_vbmi };

// base64_kernel_available tells whether this processor can run k.
bool base64_kernel_available(base64_kernel k);

// select_base64_kernel makes the codec use k from now on; a kernel that is
// not available is ignored. Not to be called while another thread encodes or
// decodes.
void select_base64_kernel(base64_kernel k);

// selected_base64_kernel is the kernel the codec uses: the one selected last,
// or else the fastest available.
base64_kernel selected_base64_kernel();

}  // namespace corvel
