#include "cipher/aes_block.h"

#include <atomic>

#include "cipher/aes_kernel.h"
#include "cipher/aes_vbmi.h"
#include "cipher/round_tables.h"

namespace corvel {

int aes_encrypt_block(const std::uint8_t* in16, std::uint8_t* out16) {
    return aes_encrypt_block_with(round_tables, in16, out16);
}

void aes_encrypt_blocks(const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
    aes_encrypt_blocks_with(round_tables, in, out, count);
}

void aes_encrypt_counter_batch(bool lead_zero, const std::uint8_t* prefix, std::uint32_t first,
                               std::size_t counters, std::uint8_t* out) {
    aes_encrypt_counter_batch_with(round_tables, lead_zero, prefix, first, counters, out);
}

namespace {

// The selected kernel, or -1 for the choice by run length.
constinit std::atomic<int> selected_kernel{-1};

}  // namespace

bool aes_kernel_available(aes_kernel k) {
    switch (k) {
        case aes_kernel::scalar:
            return true;
        case aes_kernel::vbmi:
            return aes_vbmi_available();
    }
    return false;
}

void select_aes_kernel(aes_kernel k) {
    if (aes_kernel_available(k)) {
        selected_kernel.store(static_cast<int>(k), std::memory_order_relaxed);
    }
}

void select_aes_kernel_by_run_length() {
    selected_kernel.store(-1, std::memory_order_relaxed);
}

aes_kernel aes_counter_kernel_for(std::size_t count) {
    const int k = selected_kernel.load(std::memory_order_relaxed);
    if (k >= 0) {
        return static_cast<aes_kernel>(k);
    }
    return count >= aes_vbmi_min_blocks && aes_vbmi_available() ? aes_kernel::vbmi
                                                                : aes_kernel::scalar;
}

void aes_encrypt_counter_run(const std::uint8_t* prefix, std::uint32_t first, std::size_t count,
                             std::uint8_t* out) {
    if (aes_counter_kernel_for(count) == aes_kernel::vbmi) {
        aes_encrypt_counter_run_vbmi(round_tables, prefix, first, count, out);
    } else {
        aes_encrypt_counter_run_with(round_tables, prefix, first, count, out);
    }
}

}  // namespace corvel
