// Constant-time helpers for secret data: no branch and no early exit depends
// on the values they are given.
#pragma once

#include <cstdint>

#include "common/byte_order.h"

namespace corvel {

// mask_from_bit returns 0xFF when the low bit of bit is 1, else 0x00.
inline std::uint8_t mask_from_bit(std::uint32_t bit) {
    return static_cast<std::uint8_t>(0u - (bit & 1u));
}

// select returns a where mask is 0xFF and b where it is 0x00.
inline std::uint8_t select(std::uint8_t mask, std::uint8_t a, std::uint8_t b) {
    return static_cast<std::uint8_t>((a & mask) | (b & static_cast<std::uint8_t>(~mask)));
}

// equal returns 1 when the first n bytes of a and b are the same, else 0. It
// reads all n bytes of both whatever they hold, eight at a time where it
// can: the differences are ORed together and judged once at the end.
inline std::uint32_t equal(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t n) {
    std::uint64_t difference = 0;
    std::uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        difference |= load_host64(a + i) ^ load_host64(b + i);
    }
    for (; i < n; ++i) {
        difference |= static_cast<std::uint64_t>(a[i] ^ b[i]);
    }
    // Folded to 32 bits, difference is below 2^32, so folded - 1 has its top
    // bit set only for 0.
    const std::uint64_t folded = (difference >> 32) | (difference & 0xFFFFFFFF);
    return static_cast<std::uint32_t>((folded - 1) >> 63);
}

}  // namespace corvel
