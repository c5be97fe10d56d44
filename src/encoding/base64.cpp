// Base64 with the standard alphabet (RFC 4648 section 4). The encoder writes
// exactly RFC 4648 text; the decoder takes the longest run of alphabet
// characters at the start of its input, decodes it and ignores the rest, so it
// never fails. Both keep their working storage local and are reentrant.
#include "encoding/base64.h"

#include <array>
#include <cstddef>

namespace corvel {

namespace {

constexpr char alphabet_chars[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t alphabet_size = sizeof alphabet_chars - 1;
static_assert(alphabet_size == 64);

constexpr std::uint8_t no_value = 0xFF;

// Reverse lookup built at compile time from the same literal as
// base64_alphabet, so it needs no load-time initialisation and holds, for each
// byte, the position of its first occurrence in the alphabet (no_value if it
// has none). Being a table rather than a call to isalnum, it accepts the same
// 64 characters whatever C locale the process has selected.
constexpr std::array<std::uint8_t, 256> make_value_table() {
    std::array<std::uint8_t, 256> table{};
    for (auto& v : table) {
        v = no_value;
    }
    for (std::size_t i = alphabet_size; i-- > 0;) {
        table[static_cast<unsigned char>(alphabet_chars[i])] = static_cast<std::uint8_t>(i);
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> value_table = make_value_table();

}  // namespace

const std::string base64_alphabet(alphabet_chars, alphabet_size);

bool is_base64_char(unsigned char c) {
    return value_table[c] != no_value;
}

std::string base64_encode(const std::uint8_t* data, std::uint32_t length) {
    // size_t holds 4 * ceil(2^32 / 3) without overflow on the 64-bit targets.
    const std::size_t groups = (static_cast<std::size_t>(length) + 2) / 3;
    std::string result;
    result.reserve(groups * 4);

    std::uint32_t i = 0;
    for (; length - i >= 3; i += 3) {
        const std::uint8_t b0 = data[i];
        const std::uint8_t b1 = data[i + 1];
        const std::uint8_t b2 = data[i + 2];
        result += base64_alphabet[(b0 & 0xFC) >> 2];
        result += base64_alphabet[((b0 & 0x03) << 4) | ((b1 & 0xF0) >> 4)];
        result += base64_alphabet[((b1 & 0x0F) << 2) | ((b2 & 0xC0) >> 6)];
        result += base64_alphabet[b2 & 0x3F];
    }

    // A final group of one or two bytes: the missing bytes count as zero, and
    // "=" stands for each character they would have added.
    const std::uint32_t left = length - i;
    if (left != 0) {
        const std::uint8_t b0 = data[i];
        const std::uint8_t b1 = left == 2 ? data[i + 1] : 0;
        result += base64_alphabet[(b0 & 0xFC) >> 2];
        result += base64_alphabet[((b0 & 0x03) << 4) | ((b1 & 0xF0) >> 4)];
        if (left == 2) {
            result += base64_alphabet[(b1 & 0x0F) << 2];
            result += '=';
        } else {
            result += "==";
        }
    }
    return result;
}

std::string base64_decode(const std::string& text) {
    std::string result;
    result.reserve(text.size() / 4 * 3 + 2);

    // The read position is a size_t, so a text of any length is read without
    // overflow.
    std::uint8_t s[4];
    int count = 0;
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        const auto c = static_cast<unsigned char>(text[pos]);
        if (c == '=' || !is_base64_char(c)) {
            break;
        }
        s[count++] = value_table[c];
        if (count == 4) {
            result += static_cast<char>((s[0] << 2) | ((s[1] & 0x30) >> 4));
            result += static_cast<char>(((s[1] & 0x0F) << 4) | ((s[2] & 0x3C) >> 2));
            result += static_cast<char>(((s[2] & 0x03) << 6) | s[3]);
            count = 0;
        }
    }

    // Two leftover characters give one byte, three give two; a single one
    // carries less than a byte and is dropped, as are the bits of the last
    // character that do not complete a byte.
    if (count >= 2) {
        result += static_cast<char>((s[0] << 2) | ((s[1] & 0x30) >> 4));
    }
    if (count == 3) {
        result += static_cast<char>(((s[1] & 0x0F) << 4) | ((s[2] & 0x3C) >> 2));
    }
    return result;
}

}  // namespace corvel
