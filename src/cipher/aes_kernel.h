// The counter-run kernels and the choice between them. The scalar kernel
// runs everywhere; where the processor has AVX-512 VBMI the byte-sliced
// kernel takes the runs long enough to gain. Both give the same bytes: the
// tests run every kernel this processor has through the same cases. Internal
// to the cipher and its tests; nothing of it is exported.
#pragma once

#include <cstddef>

namespace corvel {

enum class aes_kernel { scalar, vbmi };

// Counter runs from this many blocks go to the VBMI kernel when no kernel
// was selected: shorter runs are faster through the scalar one.
inline constexpr std::size_t aes_vbmi_min_blocks = 28;

// aes_kernel_available tells whether this processor can run k.
bool aes_kernel_available(aes_kernel k);

// select_aes_kernel makes every counter run, whatever its length, use k from
// now on; a kernel that is not available is ignored. Not to be called while
// another thread encrypts.
void select_aes_kernel(aes_kernel k);

// select_aes_kernel_by_run_length undoes select_aes_kernel: the kernel is
// chosen by each run's length again.
void select_aes_kernel_by_run_length();

// aes_counter_kernel_for is the kernel for a run of count blocks: the one
// selected last, or else VBMI where available for runs of at least
// aes_vbmi_min_blocks and scalar for the rest.
aes_kernel aes_counter_kernel_for(std::size_t count);

}  // namespace corvel
