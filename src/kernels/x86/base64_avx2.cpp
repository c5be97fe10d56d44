// The AVX2 Base64 kernel: 24 bytes (32 characters) per step in 256-bit
// registers, then one 12-byte (16-character) step in 128-bit registers, taken
// where the processor has AVX2 and the operating system saves its registers.
// It follows the vector kernels' contract (base64_strategies.h): it loads
// nothing past the input's end, stops before the first step that holds a
// byte outside the alphabet, and leaves the rest to the portable code.
//
// Encoding spreads each 3-byte group over a 32-bit lane, moves its four 6-bit
// values into the lane's bytes with two masked multiplies, and turns values
// into characters by adding an offset looked up by the value's range.
// Decoding classifies each character by its two nibbles (a character is in
// the alphabet when its nibbles' classes do not clash), adds a delta looked
// up by the high nibble, and packs four 6-bit values into three bytes with
// two multiply-adds.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "encoding/base64_strategies.h"
#include "kernels/x86/base64_nibble_tables.h"
#include "kernels/x86/x86_kernels.h"

#include <immintrin.h>

// Only the kernel and its helpers are compiled for AVX2, so no code that the
// compiler inlines or moves elsewhere carries its instructions.
#define CORVEL_AVX2 __attribute__((target("avx2")))

namespace corvel {

namespace {

// The 6-bit values of the groups in v, a group in each 32-bit lane as the
// bytes b1 b0 b2 b1, to one value in each byte, in output order.
CORVEL_AVX2 inline __m256i split_values(__m256i v) {
    const __m256i v02 = _mm256_mulhi_epu16(_mm256_and_si256(v, _mm256_set1_epi32(0x0FC0FC00)),
                                           _mm256_set1_epi32(0x04000040));
    const __m256i v13 = _mm256_mullo_epi16(_mm256_and_si256(v, _mm256_set1_epi32(0x003F03F0)),
                                           _mm256_set1_epi32(0x01000010));
    return _mm256_or_si256(v02, v13);
}

// Values 0-63 to their characters: the offset to add is looked up by the
// value's range, 0 for 0-25 ('A'), 1 for 26-51 ('a'), 2-11 for 52-61 ('0'),
// 12 for 62 ('+') and 13 for 63 ('/').
CORVEL_AVX2 inline __m256i values_to_chars(__m256i v) {
    const __m256i offsets =
        _mm256_setr_epi8(65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0, 65, 71, -4,
                         -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0);
    const __m256i range = _mm256_sub_epi8(_mm256_subs_epu8(v, _mm256_set1_epi8(51)),
                                          _mm256_cmpgt_epi8(v, _mm256_set1_epi8(25)));
    return _mm256_add_epi8(v, _mm256_shuffle_epi8(offsets, range));
}

// The byte order that spreads the 12 bytes at the start of each 128-bit lane
// over its four 32-bit lanes, b1 b0 b2 b1 each.
CORVEL_AVX2 inline __m256i spread_order() {
    return _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, 1, 0, 2, 1, 4, 3, 5,
                            4, 7, 6, 8, 7, 10, 9, 11, 10);
}

// A nibble lookup (base64_nibble_tables.h) in both 128-bit lanes.
CORVEL_AVX2 inline __m256i lane_table(const std::int8_t (&table)[16]) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(table)));
}

// The characters of c, when all are in the alphabet: their values, else
// nothing (false).
CORVEL_AVX2 inline bool chars_to_values(__m256i c, __m256i& values) {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi32(c, 4), nibble);
    const __m256i low = _mm256_and_si256(c, nibble);
    const __m256i clash =
        _mm256_and_si256(_mm256_shuffle_epi8(lane_table(base64_invalid_by_low), low),
                         _mm256_shuffle_epi8(lane_table(base64_class_by_high), high));
    if (_mm256_testz_si256(clash, clash) == 0) {
        return false;
    }
    const __m256i slash = _mm256_cmpeq_epi8(c, _mm256_set1_epi8('/'));
    values = _mm256_add_epi8(
        c, _mm256_shuffle_epi8(lane_table(base64_delta_by_high), _mm256_add_epi8(high, slash)));
    return true;
}

// Four 6-bit values to three bytes, in output order at the start of each
// 128-bit lane (bytes 12-15 of each lane are zero).
CORVEL_AVX2 inline __m256i pack_values(__m256i values) {
    const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,
                                           2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    return _mm256_shuffle_epi8(groups, order);
}

}  // namespace

CORVEL_AVX2 std::size_t base64_encode_avx2(const std::uint8_t* data, std::size_t length,
                                           char* out) {
    const __m256i spread = spread_order();
    std::size_t i = 0;
    // A step loads 16 bytes at data + i and 16 at data + i + 12.
    for (; length - i >= 28; i += 24, out += 32) {
        const __m256i in = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 12)), 1);
        const __m256i chars = values_to_chars(split_values(_mm256_shuffle_epi8(in, spread)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), chars);
    }
    if (length - i >= 16) {
        const __m256i in =
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)));
        const __m256i chars = values_to_chars(split_values(_mm256_shuffle_epi8(in, spread)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(chars));
        i += 12;
    }
    return i;
}

CORVEL_AVX2 std::size_t base64_decode_avx2(const char* text, std::size_t text_length,
                                           std::uint8_t* out) {
    // The 12 bytes of each 128-bit lane, lane 1's moved behind lane 0's.
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    std::size_t pos = 0;
    __m256i values;
    for (; text_length - pos >= 32; pos += 32, out += 24) {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + pos));
        if (!chars_to_values(c, values)) {
            break;
        }
        const __m256i bytes = _mm256_permutevar8x32_epi32(pack_values(values), join);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(bytes, 1));
    }
    // One step of 16 characters, in the low lane, where 16 remain.
    if (text_length - pos >= 16) {
        const __m256i c =
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + pos)));
        // The high lane is taken as "A"s, which are in the alphabet.
        if (chars_to_values(_mm256_inserti128_si256(c, _mm_set1_epi8('A'), 1), values)) {
            const __m128i bytes = _mm256_castsi256_si128(pack_values(values));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
            const auto last = static_cast<std::uint32_t>(_mm_extract_epi32(bytes, 2));
            std::memcpy(out + 8, &last, 4);
            pos += 16;
        }
    }
    return pos;
}

}  // namespace corvel
