#include "cipher/aes_block.h"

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

void aes_encrypt_counter_run(const std::uint8_t* prefix, std::uint32_t first, std::size_t count,
                             std::uint8_t* out) {
    aes_encrypt_counter_run_with(round_tables, prefix, first, count, out);
}

}  // namespace corvel
