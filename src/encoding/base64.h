// Base64 with the standard alphabet (RFC 4648 section 4): a strict encoder and
// a lenient decoder that stops at the first "=" or foreign character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvel {

// The 64 characters, each at the position of its 6-bit value. Constant data:
// it is never constructed or destroyed, so the codec works for as long as the
// library's code is mapped, also from exit handlers and static destructors.
inline constexpr std::string_view base64_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// base64_encoded_size is the length of the encoding of length bytes:
// 4 * ceil(length / 3). The caller keeps length below SIZE_MAX / 4 * 3.
inline std::size_t base64_encoded_size(std::size_t length) {
    return (length / 3 + (length % 3 != 0 ? 1 : 0)) * 4;
}

// base64_encode_to writes the RFC 4648 encoding of the length bytes at data to
// out: exactly base64_encoded_size(length) characters, "=" padded, no line
// breaks and no terminating NUL. out must not overlap data.
void base64_encode_to(const std::uint8_t* data, std::size_t length, char* out);

// base64_decode_to reads the text_length characters at text until their end,
// the first "=" or the first character outside the alphabet, and writes the
// bytes of what it read to out: 3 bytes per 4 characters, then 1 byte for 2
// leftover characters and 2 for 3 (a single leftover character gives nothing,
// and bits that do not complete a byte are dropped). It never reads past
// text_length and writes only the bytes it returns: out needs room for
// base64_decoded_size(base64_alphabet_prefix(text, text_length)) bytes (at
// most text_length / 4 * 3 + 2) and must not overlap text. Returns the number
// of bytes written; it never fails.
std::size_t base64_decode_to(const char* text, std::size_t text_length, std::uint8_t* out);

// base64_alphabet_prefix is the number of characters at the start of the
// text_length characters at text that are alphabet characters: where
// base64_decode_to stops reading.
std::size_t base64_alphabet_prefix(const char* text, std::size_t text_length);

// base64_decoded_size is the number of bytes that characters alphabet
// characters decode to: 3 per 4, then 0, 0, 1 or 2 for 0 to 3 left over.
inline std::size_t base64_decoded_size(std::size_t characters) {
    constexpr std::size_t leftover_bytes[4] = {0, 0, 1, 2};
    return characters / 4 * 3 + leftover_bytes[characters % 4];
}

// base64_encode returns the RFC 4648 encoding of the length bytes at data:
// 4 * ceil(length / 3) characters, "=" padded, no line breaks.
std::string base64_encode(const std::uint8_t* data, std::uint32_t length);

// base64_decode decodes text as base64_decode_to does and returns the bytes.
// It never fails.
std::string base64_decode(const std::string& text);

// is_base64_char tells whether c is one of the 64 alphabet characters. It
// does not depend on the C locale, so no locale widens what the decoder takes.
bool is_base64_char(unsigned char c);

}  // namespace corvel
