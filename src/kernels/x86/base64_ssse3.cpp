// The SSSE3 Base64 kernel: 12 bytes (16 characters) per step in 128-bit
// registers, taken where the processor has SSSE3 and nothing wider is chosen.
// Its contract is that of every vector kernel (base64_strategies.h): it stops
// short of the input's end and of the first step holding a byte outside the
// alphabet, and the portable code finishes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "encoding/base64_strategies.h"
#include "kernels/x86/base64_nibble_tables.h"
#include "kernels/x86/x86_kernels.h"

#include <immintrin.h>

// Only the kernel functions are compiled for SSSE3, so no code that the
// compiler inlines or moves elsewhere carries its instructions.
#define CORVEL_SSSE3 __attribute__((target("ssse3")))

namespace corvel {

namespace {

CORVEL_SSSE3 inline __m128i load_table(const std::int8_t (&table)[16]) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(table));
}

}  // namespace

// Encodes whole 12-byte steps while 16 bytes remain to be loaded; returns the
// number of bytes encoded (a multiple of 3), whose characters are at out.
CORVEL_SSSE3 std::size_t base64_encode_ssse3(const std::uint8_t* data, std::size_t length,
                                             char* out) {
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
CORVEL_SSSE3 std::size_t base64_decode_ssse3(const char* text, std::size_t text_length,
                                             std::uint8_t* out) {
    // The nibble lookups (base64_nibble_tables.h).
    const __m128i invalid_by_low = load_table(base64_invalid_by_low);
    const __m128i class_by_high = load_table(base64_class_by_high);
    const __m128i delta_by_high = load_table(base64_delta_by_high);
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

}  // namespace corvel
