/*
 * Fixes round_tables as the store for the one-block cipher, so callers pass only buffers.
 */
#include "cipher/aes_block.h"

#include "cipher/aes_single.h"
#include "cipher/round_tables.h"

namespace corvel {

int aes_encrypt_block(const std::uint8_t* in16, std::uint8_t* out16) {
    return aes_encrypt_block_with(round_tables, in16, out16);
}

}  // namespace corvel
