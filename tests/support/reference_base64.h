// An RFC 4648 Base64 encoder and a lenient decoder written apart from the
// library's codec, the oracle of the Base64 suite and of the fuzzers. Both run a bit accumulator
// over the input instead of working in groups of three bytes and four characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvel::test {

inline constexpr char reference_digits[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// reference_value is the 6-bit value of an alphabet character, or -1 for
// anything else ("=" included).
inline int reference_value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

// reference_encode: RFC 4648 section 4, "=" padded to a multiple of four.
inline std::string reference_encode(const std::uint8_t* data, std::size_t size) {
    std::string out;
    std::uint32_t bits = 0;
    int held = 0;
    for (std::size_t i = 0; i < size; ++i) {
        bits = bits << 8 | data[i];
        held += 8;
        while (held >= 6) {
            held -= 6;
            out += reference_digits[(bits >> held) & 63];
        }
    }
    if (held > 0) {
        out += reference_digits[(bits << (6 - held)) & 63];
    }
    while (out.size() % 4 != 0) {
        out += '=';
    }
    return out;
}

inline std::string reference_encode(const std::string& bytes) {
    return reference_encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

inline std::string reference_encode(const std::vector<std::uint8_t>& bytes) {
    return reference_encode(bytes.data(), bytes.size());
}

// reference_decode reads until the end, the first "=" or the first byte
// outside the alphabet, and keeps every whole byte of the bits read; the
// bits that do not complete a byte are dropped.
inline std::string reference_decode(const char* text, std::size_t size) {
    std::string out;
    std::uint32_t bits = 0;
    int held = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const int v = reference_value(static_cast<unsigned char>(text[i]));
        if (v < 0) {
            break;
        }
        bits = bits << 6 | static_cast<std::uint32_t>(v);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out += static_cast<char>((bits >> held) & 0xFF);
        }
    }
    return out;
}

inline std::string reference_decode(const std::string& text) {
    return reference_decode(text.data(), text.size());
}

}  // namespace corvel::test
