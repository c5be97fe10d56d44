// Constant-time helpers for secret data: no branch and no early exit depends
// on the values they are given.
#pragma once

#include <cstdint>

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
// reads all n bytes of both whatever they hold: the differences are ORed
// together and judged once at the end.
inline std::uint32_t equal(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t n) {
    std::uint32_t difference = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        difference |= static_cast<std::uint32_t>(a[i] ^ b[i]);
    }
    // difference is below 256, so difference - 1 has its top bit set only for 0.
    return (difference - 1u) >> 31;
}

}  // namespace corvel
