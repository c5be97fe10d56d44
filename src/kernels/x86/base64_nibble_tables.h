// The decoding lookups that the SSSE3 and AVX2 Base64 kernels share, each 16
// bytes indexed by a nibble of the character (a byte shuffle; the AVX2
// kernel holds the same table in both 128-bit lanes).
//
// A character's high nibble gives its class (bit 0: 0x2_, bit 1: 0x3_, bit
// 2: 0x4_ and 0x6_, bit 3: 0x5_ and 0x7_, bit 4: every other, 0x80 and above
// included); its low nibble gives the classes in which it is not an alphabet
// character. The character ends the data when the two share a bit.
#pragma once

#include <cstdint>

namespace corvel {

alignas(16) inline constexpr std::int8_t base64_invalid_by_low[16] = {
    0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A};
alignas(16) inline constexpr std::int8_t base64_class_by_high[16] = {
    0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10};
// What to add to a character to get its value, by high nibble; "/" (0x2F)
// takes entry 1, "+" entry 2.
alignas(16) inline constexpr std::int8_t base64_delta_by_high[16] = {
    0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0};

}  // namespace corvel
