// The block of the cipher and of every mode over it: AES's 16 bytes, which
// GHASH, CMAC, S2V and the tags share.
#pragma once

#include <cstdint>

namespace corvel {

inline constexpr std::uint32_t block_size = 16;

// block_count is the number of blocks, the last maybe partial, in length
// bytes; it does not overflow near 2^32.
inline constexpr std::uint32_t block_count(std::uint32_t length) {
    return length / block_size + (length % block_size != 0 ? 1u : 0u);
}

}  // namespace corvel
