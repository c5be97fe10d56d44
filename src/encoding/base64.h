// Base64 with the standard alphabet (RFC 4648 section 4): a strict encoder and
// a lenient decoder that stops at the first "=" or foreign character.
#pragma once

#include <cstdint>
#include <string>

namespace corvel {

// The 64 characters, each at the position of its 6-bit value. Built at load,
// destroyed at unload, read-only in between.
extern const std::string base64_alphabet;

// base64_encode returns the RFC 4648 encoding of the length bytes at data:
// 4 * ceil(length / 3) characters, "=" padded, no line breaks.
std::string base64_encode(const std::uint8_t* data, std::uint32_t length);

// base64_decode reads text until its end, the first "=" or the first
// character outside the alphabet, and returns the bytes of what it read
// (a leftover single character gives nothing). It never fails.
std::string base64_decode(const std::string& text);

// is_base64_char tells whether c is one of the 64 alphabet characters. It
// does not depend on the C locale, so no locale widens what the decoder takes.
bool is_base64_char(unsigned char c);

}  // namespace corvel
