// AES-128 encryption under the library's build key (FIPS 197), by table
// lookups alone: the store round_tables (cipher/round_tables.h) through the
// round of cipher/aes_round.h. The strategies that encrypt many blocks at
// once are aes_lanes.h and aes_chunk.h; block_function.h binds them for the
// engines.
#pragma once

#include <cstdint>

#include "cipher/aes_round.h"

namespace corvel {

// aes_encrypt_block encrypts the 16 bytes at in16 into out16 under the build
// key; in16 and out16 may overlap. Returns 0.
int aes_encrypt_block(const std::uint8_t* in16, std::uint8_t* out16);

}  // namespace corvel
