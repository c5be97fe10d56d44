// AES-128 of one block at a time: ten rounds, each waiting on the last. The
// engines take it for a lone block (the hash subkey of an IV that is not 12
// bytes, a CMAC chain), and the tests take it as the reference for every
// other strategy.
#pragma once

#include <cstdint>

#include "cipher/aes_round.h"

namespace corvel {

// aes_encrypt_block_with encrypts the 16 bytes at in16 into out16 through the
// given store. Neither pointer needs alignment and the host byte order does
// not matter; all input is read before any output is written, so in16 and
// out16 may overlap. Returns 0.
inline int aes_encrypt_block_with(const table_store& t, const std::uint8_t* in16,
                                  std::uint8_t* out16) {
    std::uint32_t a[4];
    std::uint32_t b[4];
    load_block(in16, a);
    for (int r = 0; r < aes_rounds; r += 2) {
        aes_round(t, r, a, b);
        aes_round(t, r + 1, b, a);
    }
    store_block(a, out16);
    return 0;
}

}  // namespace corvel
