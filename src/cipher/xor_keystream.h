// XOR of a buffer with a keystream (or any second buffer), shared by the
// GCM and SIV engines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/byte_order.h"

namespace corvel {

// xor_keystream writes out = in XOR keystream over n bytes, eight at a time
// where it can; out may be in.
inline void xor_keystream(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* keystream,
                          std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const std::uint64_t word = load_host64(in + i) ^ load_host64(keystream + i);
        std::memcpy(out + i, &word, 8);
    }
    for (; i < n; ++i) {
        out[i] = static_cast<std::uint8_t>(in[i] ^ keystream[i]);
    }
}

}  // namespace corvel
