// Base64 with the standard alphabet (RFC 4648 section 4). The encoder writes
// exactly RFC 4648 text; the decoder takes the longest run of alphabet
// characters at the start of its input, decodes it and ignores the rest, so it
// never fails. Both keep their working storage local and are reentrant.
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
//
// Where the processor has SSSE3, a vector kernel encodes 12 bytes and decodes
// 16 characters per step; it stops short of the end of the input (it never
// loads past it) and of the first block holding a byte that ends the data,
// and the table code finishes from there.
#include "encoding/base64.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#include "platform/kernel_table.h"

#if defined(__x86_64__) || defined(__i386__)
#define CORVEL_BASE64_X86 1
#include <immintrin.h>
#endif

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

void encode_portable(const std::uint8_t* data, std::size_t length, char* out) {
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

std::size_t decode_portable(const char* text, std::size_t text_length, std::uint8_t* out) {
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

#if defined(CORVEL_BASE64_X86)

// Encodes whole 12-byte steps while 16 bytes remain to be loaded; returns the
// number of bytes encoded (a multiple of 3), whose characters are at out.
__attribute__((target("ssse3"))) std::size_t encode_ssse3(const std::uint8_t* data,
                                                          std::size_t length, char* out) {
    // Each 32-bit lane gets the bytes b1 b0 b2 b1 of one group; two masked
    // multiplies then move its four 6-bit values into the lane's four bytes.
    const __m128i spread = _mm_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1);
    const __m128i mask_02 = _mm_set1_epi32(0x0FC0FC00);
    const __m128i shift_02 = _mm_set1_epi32(0x04000040);
    const __m128i mask_13 = _mm_set1_epi32(0x003F03F0);
    const __m128i shift_13 = _mm_set1_epi32(0x01000010);
    std::size_t i = 0;
    for (; length - i >= 16; i += 12, out += 16) {
        const __m128i in =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)), spread);
        const __m128i v02 = _mm_mulhi_epu16(_mm_and_si128(in, mask_02), shift_02);
        const __m128i v13 = _mm_mullo_epi16(_mm_and_si128(in, mask_13), shift_13);
        const __m128i v = _mm_or_si128(v02, v13);

        // Value to character: 'A' + v, then +6 from 26 ('a'), -75 from 52
        // ('0'), and the two last characters on their own.
        __m128i offset = _mm_set1_epi8(65);
        offset = _mm_add_epi8(
            offset, _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(25)), _mm_set1_epi8(6)));
        offset = _mm_sub_epi8(
            offset, _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(51)), _mm_set1_epi8(75)));
        offset = _mm_sub_epi8(
            offset, _mm_and_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(62)), _mm_set1_epi8(15)));
        offset = _mm_sub_epi8(
            offset, _mm_and_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(63)), _mm_set1_epi8(12)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_add_epi8(v, offset));
    }
    return i;
}

// Decodes whole 16-character steps up to the first step that holds a byte
// outside the alphabet; returns the number of characters decoded (a multiple
// of 4), whose bytes are at out.
__attribute__((target("ssse3"))) std::size_t decode_ssse3(const char* text, std::size_t text_length,
                                                          std::uint8_t* out) {
    // A byte is looked up by its high and by its low nibble. The high nibble
    // gives its class (bit 0: 0x2_, bit 1: 0x3_, bit 2: 0x4_ and 0x6_, bit 3:
    // 0x5_ and 0x7_, bit 4: every other, 0x80 and above included); the low
    // nibble gives the classes in which it is not an alphabet character. The
    // byte ends the data when the two share a bit.
    const __m128i invalid_by_low = _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                                 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m128i class_by_high = _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                                                0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    // What to add to a character to get its value, by high nibble; "/" (0x2F)
    // takes entry 1, "+" entry 2.
    const __m128i delta_by_high =
        _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i slash = _mm_set1_epi8('/');
    const __m128i pack_pairs = _mm_set1_epi32(0x01400140);
    const __m128i pack_halves = _mm_set1_epi32(0x00011000);
    const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    std::size_t pos = 0;
    for (; text_length - pos >= 16; pos += 16, out += 12) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + pos));
        const __m128i high = _mm_and_si128(_mm_srli_epi32(c, 4), nibble);
        const __m128i low = _mm_and_si128(c, nibble);
        const __m128i clash = _mm_and_si128(_mm_shuffle_epi8(invalid_by_low, low),
                                            _mm_shuffle_epi8(class_by_high, high));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(clash, _mm_setzero_si128())) != 0xFFFF) {
            break;
        }
        const __m128i delta =
            _mm_shuffle_epi8(delta_by_high, _mm_add_epi8(high, _mm_cmpeq_epi8(c, slash)));
        const __m128i v = _mm_add_epi8(c, delta);

        // Pairs of 6-bit values to 12 bits, pairs of those to 24 bits per
        // lane, then the three bytes of each lane in output order.
        const __m128i bits = _mm_madd_epi16(_mm_maddubs_epi16(v, pack_pairs), pack_halves);
        const __m128i bytes = _mm_shuffle_epi8(bits, order);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
        const std::uint32_t last =
            static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(bytes, 8)));
        std::memcpy(out + 8, &last, 4);
    }
    return pos;
}

#endif

}  // namespace

void base64_encode_to(const std::uint8_t* data, std::size_t length, char* out) {
    std::size_t done = 0;
#if defined(CORVEL_BASE64_X86)
    if (active_kernels().base64 == base64_kernel::ssse3) {
        done = encode_ssse3(data, length, out);
    }
#endif
    encode_portable(data + done, length - done, out + done / 3 * 4);
}

std::size_t base64_decode_to(const char* text, std::size_t text_length, std::uint8_t* out) {
    std::size_t done = 0;
#if defined(CORVEL_BASE64_X86)
    if (active_kernels().base64 == base64_kernel::ssse3) {
        done = decode_ssse3(text, text_length, out);
    }
#endif
    const std::size_t written = done / 4 * 3;
    return written + decode_portable(text + done, text_length - done, out + written);
}

bool is_base64_char(unsigned char c) {
    return value_table[c] != no_value;
}

std::string base64_encode(const std::uint8_t* data, std::uint32_t length) {
    // size_t holds 4 * ceil(2^32 / 3) without overflow on the 64-bit targets.
    std::string result(base64_encoded_size(length), '\0');
    base64_encode_to(data, length, result.data());
    return result;
}

std::string base64_decode(const std::string& text) {
    std::string result(text.size() / 4 * 3 + 2, '\0');
    const std::size_t written =
        base64_decode_to(text.data(), text.size(), reinterpret_cast<std::uint8_t*>(result.data()));
    result.resize(written);
    return result;
}

}  // namespace corvel
