// The portable Base64 codec: runs on every processor, encodes and decodes
// any input, and finishes what a vector kernel leaves (base64_strategies.h).
//
// All tables are built at compile time from base64_alphabet and are constant
// data: nothing here is constructed at load or destroyed at unload. None is
// indexed by secret data (the envelope is public). The encoder maps each
// 12-bit half of a 3-byte group to its two characters with one lookup; the
// decoder looks up each of a group's four characters in its own table, whose
// entries already sit at the character's bit positions within the three
// output bytes, so a group is four lookups and three ORs. A character outside
// the alphabet has the stop bit set in every table, so one test per group
// finds where the data ends.
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#include "encoding/base64.h"
#include "encoding/base64_strategies.h"

namespace corvel {

namespace {

static_assert(base64_alphabet.size() == 64);

constexpr std::uint8_t no_value = 0xFF;

// For each byte, the position of its first occurrence in the alphabet, or
// no_value. Being a table rather than a call to isalnum, it accepts the same
// 64 characters whatever C locale the process has selected.
constexpr std::array<std::uint8_t, 256> make_value_table() {
    std::array<std::uint8_t, 256> table{};
    for (auto& v : table) {
        v = no_value;
    }
    for (std::size_t i = base64_alphabet.size(); i-- > 0;) {
        table[static_cast<unsigned char>(base64_alphabet[i])] = static_cast<std::uint8_t>(i);
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> value_table = make_value_table();

// The two characters of each 12-bit value, in output order.
using char_pair = std::array<char, 2>;

constexpr std::array<char_pair, 4096> make_pair_table() {
    std::array<char_pair, 4096> table{};
    for (std::size_t v = 0; v < table.size(); ++v) {
        table[v][0] = base64_alphabet[v >> 6];
        table[v][1] = base64_alphabet[v & 0x3F];
    }
    return table;
}

constexpr std::array<char_pair, 4096> pair_table = make_pair_table();

// Decoder tables: bits 0-7, 8-15 and 16-23 of an entry are its share of the
// group's output bytes o0, o1 and o2; bit 31 marks a byte that ends the data.
constexpr std::uint32_t stop_bit = 0x80000000u;

using decode_table = std::array<std::uint32_t, 256>;

// The share of a character of value s at position p (0-3) within its group:
//   o0 = s0 << 2 | s1 >> 4,  o1 = (s1 & 0x0F) << 4 | s2 >> 2,
//   o2 = (s2 & 0x03) << 6 | s3.
constexpr std::uint32_t group_share(std::size_t p, std::uint32_t s) {
    switch (p) {
        case 0:
            return (s << 2);
        case 1:
            return (s >> 4) | ((s & 0x0F) << 12);
        case 2:
            return ((s >> 2) << 8) | ((s & 0x03) << 22);
        default:
            return s << 16;
    }
}

constexpr decode_table make_decode_table(std::size_t p) {
    decode_table table{};
    for (std::size_t c = 0; c < table.size(); ++c) {
        table[c] = value_table[c] == no_value ? stop_bit : group_share(p, value_table[c]);
    }
    return table;
}

constexpr std::array<decode_table, 4> decode_tables = {make_decode_table(0), make_decode_table(1),
                                                       make_decode_table(2), make_decode_table(3)};

inline void encode_group(const std::uint8_t* in, char* out) {
    const std::uint32_t n = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
    std::memcpy(out, pair_table[n >> 12].data(), 2);
    std::memcpy(out + 2, pair_table[n & 0xFFF].data(), 2);
}

// The four table entries of the group at t, ORed.
inline std::uint32_t group_bits(const unsigned char* t) {
    return decode_tables[0][t[0]] | decode_tables[1][t[1]] | decode_tables[2][t[2]] |
           decode_tables[3][t[3]];
}

inline void store_group(std::uint32_t bits, std::uint8_t* out) {
    out[0] = static_cast<std::uint8_t>(bits);
    out[1] = static_cast<std::uint8_t>(bits >> 8);
    out[2] = static_cast<std::uint8_t>(bits >> 16);
}

}  // namespace

void base64_encode_portable(const std::uint8_t* data, std::size_t length, char* out) {
    std::size_t i = 0;
    for (; length - i >= 12; i += 12, out += 16) {
        encode_group(data + i, out);
        encode_group(data + i + 3, out + 4);
        encode_group(data + i + 6, out + 8);
        encode_group(data + i + 9, out + 12);
    }
    for (; length - i >= 3; i += 3, out += 4) {
        encode_group(data + i, out);
    }

    // A final group of one or two bytes: the missing bytes count as zero, and
    // "=" stands for each character they would have added.
    const std::size_t left = length - i;
    if (left != 0) {
        const std::uint8_t b0 = data[i];
        const std::uint8_t b1 = left == 2 ? data[i + 1] : 0;
        out[0] = base64_alphabet[b0 >> 2];
        out[1] = base64_alphabet[((b0 & 0x03) << 4) | (b1 >> 4)];
        out[2] = left == 2 ? base64_alphabet[(b1 & 0x0F) << 2] : '=';
        out[3] = '=';
    }
}

std::size_t base64_decode_portable(const char* text, std::size_t text_length, std::uint8_t* out) {
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    std::size_t pos = 0;
    std::size_t written = 0;

    // Whole groups, two at a time while eight characters remain.
    for (; text_length - pos >= 8; pos += 8, written += 6) {
        const std::uint32_t first = group_bits(t + pos);
        const std::uint32_t second = group_bits(t + pos + 4);
        if (((first | second) & stop_bit) != 0) {
            break;
        }
        if constexpr (std::endian::native == std::endian::little) {
            // The six bytes in order are the low 48 bits of this word.
            const std::uint64_t both = first | (std::uint64_t{second} << 24);
            std::memcpy(out + written, &both, 6);
        } else {
            store_group(first, out + written);
            store_group(second, out + written + 3);
        }
    }
    for (; text_length - pos >= 4; pos += 4, written += 3) {
        const std::uint32_t bits = group_bits(t + pos);
        if ((bits & stop_bit) != 0) {
            break;
        }
        store_group(bits, out + written);
    }

    // The data ends within the next four characters, so at most the next three
    // are alphabet characters. Two give o0, three give o0 and o1; a single one
    // carries less than a byte and is dropped, as are the bits of the last
    // character that do not complete a byte.
    std::uint32_t bits = 0;
    std::size_t count = 0;
    for (; count < 3 && pos + count < text_length; ++count) {
        const std::uint32_t share = decode_tables[count][t[pos + count]];
        if ((share & stop_bit) != 0) {
            break;
        }
        bits |= share;
    }
    if (count >= 2) {
        out[written++] = static_cast<std::uint8_t>(bits);
    }
    if (count >= 3) {
        out[written++] = static_cast<std::uint8_t>(bits >> 8);
    }
    return written;
}

std::size_t base64_alphabet_prefix(const char* text, std::size_t text_length) {
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    std::size_t pos = 0;
    // Eight characters a step while no stop byte is among them; the step
    // that holds one is searched character by character.
    for (; text_length - pos >= 8; pos += 8) {
        std::uint8_t any = 0;
        for (std::size_t i = 0; i < 8; ++i) {
            any |= static_cast<std::uint8_t>(value_table[t[pos + i]] == no_value);
        }
        if (any != 0) {
            break;
        }
    }
    while (pos < text_length && value_table[t[pos]] != no_value) {
        ++pos;
    }
    return pos;
}

bool is_base64_char(unsigned char c) {
    return value_table[c] != no_value;
}

}  // namespace corvel
