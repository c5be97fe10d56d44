// The AVX-512 VBMI Base64 kernel: 48 bytes (64 characters) per step in
// 512-bit registers, the last step under a byte mask, taken where the
// processor has AVX-512 F, BW and VBMI and the operating system saves the
// ZMM state. It follows the vector kernels' contract (base64_strategies.h):
// its masked loads read nothing past the input's end and its masked stores
// write nothing past its output, it decodes up to the group holding the
// first byte outside the alphabet, and the portable code finishes.
//
// Encoding gathers each 3-byte group into a 32-bit lane with one byte
// permute, cuts its four 6-bit fields out with one multishift, and maps them
// to characters with a byte permute over the 64-character alphabet held in a
// register. Decoding maps each character to its value, or to a byte with
// bit 7 set outside the alphabet, with a two-register permute over a
// 128-entry table, packs four values into three bytes with two multiply-adds
// and gathers the bytes with a byte permute.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "encoding/base64.h"
#include "encoding/base64_strategies.h"
#include "kernels/x86/x86_kernels.h"

#include "kernels/x86/avx512_intrinsics.h"

// GCC 12's VBMI intrinsics start from a self-initialised "undefined" register,
// which its uninitialised-use warning takes for a real read.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Only the kernel functions are compiled for AVX-512, so no code that the
// compiler inlines or moves elsewhere carries its instructions.
#define CORVEL_VBMI CORVEL_AVX512_TARGET("avx512f,avx512bw,avx512vbmi")

namespace corvel {

namespace {

constexpr std::uint8_t not_in_alphabet = 0x80;

// The value of each byte below 0x80, or not_in_alphabet.
constexpr std::array<std::uint8_t, 128> make_ascii_values() {
    std::array<std::uint8_t, 128> table{};
    for (auto& v : table) {
        v = not_in_alphabet;
    }
    for (std::size_t i = 0; i < base64_alphabet.size(); ++i) {
        table[static_cast<unsigned char>(base64_alphabet[i])] = static_cast<std::uint8_t>(i);
    }
    return table;
}

alignas(64) constexpr std::array<std::uint8_t, 128> ascii_values = make_ascii_values();

// The encoder's gather: 32-bit lane j gets the bytes b2 b1 b0 b1 of group j,
// so that its low 24 bits are the group as a big-endian number.
constexpr std::array<std::uint8_t, 64> make_encode_gather() {
    std::array<std::uint8_t, 64> table{};
    for (std::size_t j = 0; j < 16; ++j) {
        table[4 * j] = static_cast<std::uint8_t>(3 * j + 2);
        table[4 * j + 1] = static_cast<std::uint8_t>(3 * j + 1);
        table[4 * j + 2] = static_cast<std::uint8_t>(3 * j);
        table[4 * j + 3] = static_cast<std::uint8_t>(3 * j + 1);
    }
    return table;
}

alignas(64) constexpr std::array<std::uint8_t, 64> encode_gather = make_encode_gather();

// The decoder's gather: output byte 3j + k is byte 2 - k of 32-bit lane j,
// where the multiply-adds leave group j's three bytes, last byte lowest.
constexpr std::array<std::uint8_t, 64> make_decode_order() {
    std::array<std::uint8_t, 64> table{};
    for (std::size_t j = 0; j < 16; ++j) {
        for (std::size_t k = 0; k < 3; ++k) {
            table[3 * j + k] = static_cast<std::uint8_t>(4 * j + 2 - k);
        }
    }
    return table;
}

alignas(64) constexpr std::array<std::uint8_t, 64> decode_order = make_decode_order();

// The low n bits set, n at most 64.
inline std::uint64_t low_bits(std::size_t n) {
    return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
}

}  // namespace

CORVEL_VBMI std::size_t base64_encode_vbmi(const std::uint8_t* data, std::size_t length,
                                           char* out) {
    const __m512i gather = _mm512_load_si512(encode_gather.data());
    // Byte k of a lane takes the 8 bits from bit 18, 12, 6, 0 of the lane; the
    // alphabet permute reads only their low 6.
    const __m512i fields = _mm512_set1_epi64(0x20262C3200060C12);
    const __m512i alphabet = _mm512_loadu_si512(base64_alphabet.data());
    const std::uint64_t step_bytes = low_bits(48);
    std::size_t i = 0;
    for (; length - i >= 48; i += 48, out += 64) {
        const __m512i in = _mm512_maskz_loadu_epi8(step_bytes, data + i);
        const __m512i values =
            _mm512_multishift_epi64_epi8(fields, _mm512_permutexvar_epi8(gather, in));
        _mm512_storeu_si512(out, _mm512_permutexvar_epi8(values, alphabet));
    }
    // The whole groups left, in one masked step; fewer than eight are left
    // to the portable code, which is quicker for them than a masked step.
    const std::size_t groups = (length - i) / 3;
    if (groups >= 8) {
        const __m512i in = _mm512_maskz_loadu_epi8(low_bits(groups * 3), data + i);
        const __m512i values =
            _mm512_multishift_epi64_epi8(fields, _mm512_permutexvar_epi8(gather, in));
        _mm512_mask_storeu_epi8(out, low_bits(groups * 4),
                                _mm512_permutexvar_epi8(values, alphabet));
        i += groups * 3;
    }
    return i;
}

CORVEL_VBMI std::size_t base64_decode_vbmi(const char* text, std::size_t text_length,
                                           std::uint8_t* out) {
    const __m512i values_low = _mm512_load_si512(ascii_values.data());
    const __m512i values_high = _mm512_load_si512(ascii_values.data() + 64);
    const __m512i order = _mm512_load_si512(decode_order.data());
    const __m512i pack_pairs = _mm512_set1_epi32(0x01400140);
    const __m512i pack_halves = _mm512_set1_epi32(0x00011000);
    const std::uint64_t step_bytes = low_bits(48);
    std::size_t pos = 0;
    // Whole steps while 64 characters remain. Their addresses do not wait on
    // the test of the step before, so the steps overlap.
    for (; text_length - pos >= 64; pos += 64, out += 48) {
        const __m512i c = _mm512_loadu_si512(text + pos);
        const __m512i values = _mm512_permutex2var_epi8(values_low, c, values_high);
        // Bit 7 set in the value (outside the alphabet) or in the byte itself
        // (0x80 and above, which the permute reads as its low 7 bits).
        if (_mm512_movepi8_mask(_mm512_or_si512(values, c)) != 0) {
            break;
        }
        const __m512i lanes =
            _mm512_madd_epi16(_mm512_maddubs_epi16(values, pack_pairs), pack_halves);
        _mm512_mask_storeu_epi8(out, step_bytes, _mm512_permutexvar_epi8(order, lanes));
    }
    // The last step: what is left of the text, or the step holding the stop,
    // decoded up to the group that holds the stop.
    const std::size_t left = text_length - pos < 64 ? text_length - pos : 64;
    if (left < 4) {
        return pos;
    }
    const std::uint64_t loaded = low_bits(left);
    const __m512i c = _mm512_maskz_loadu_epi8(loaded, text + pos);
    const __m512i values = _mm512_permutex2var_epi8(values_low, c, values_high);
    const std::uint64_t stops = _mm512_movepi8_mask(_mm512_or_si512(values, c)) & loaded;
    const std::size_t good = stops == 0 ? left : static_cast<std::size_t>(std::countr_zero(stops));
    const std::size_t groups = good / 4;
    const __m512i lanes = _mm512_madd_epi16(_mm512_maddubs_epi16(values, pack_pairs), pack_halves);
    _mm512_mask_storeu_epi8(out, low_bits(groups * 3), _mm512_permutexvar_epi8(order, lanes));
    pos += groups * 4;
    return pos;
}

}  // namespace corvel
