// zr_decrypt of arbitrary sealed texts and lengths.
//
// Input: a flags byte, a 32-bit little-endian length, then the sealed text.
// With flag bit 0 the rest is first split at its first zero byte: the part
// before it is sealed with zr_encrypt and the part after it appended to that
// sealed text, so that texts which open, and texts with something behind
// their padding, are reached too. With bit 1 as well, the length is that
// text's length plus the length field's low byte as a signed delta. Bits 2
// and 3 pick the portable Base64 and GHASH kernels instead of the fastest
// ones this processor has; bit 4 the PCLMULQDQ GHASH kernel instead of the
// VPCLMULQDQ one.
//
// Oracle, beyond the sanitizers' and the leak checker's:
//  - a negative length, or a sealed text that decodes to nothing: null and
//    exactly one log line;
//  - any other: a result in the slot, no log line; for a length below 2^29
//    the buffer is exactly length + 1 bytes, the last a NUL, and either all
//    zero (it did not open) or a plaintext whose sealing is the envelope's
//    first 16 + length bytes; for a larger length an empty text;
//  - a text that zr_encrypt sealed opens with its own length, whatever
//    follows the sealed text, and with any other length does not.
#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "build_constants.h"
#include "cipher/gcm.h"
#include "corvel.h"
#include "interface/result_slot.h"
#include "support/counting_log.h"
#include "support/fuzz_check.h"
#include "support/kernel_choice.h"
#include "support/reference_base64.h"

using namespace corvel;
using namespace corvel::fuzz;

namespace {

constexpr std::int64_t text_limit = std::int64_t{1} << 29;

// Results up to this size are read whole; of a larger one (a short text
// opened with a huge length) only both ends, so that the run stays fast and
// untouched zeroed pages stay untouched.
constexpr std::size_t read_whole_limit = std::size_t{1} << 20;
constexpr std::size_t end_span = 4096;

bool all_zero(const char* p, std::size_t size) {
    return std::all_of(p, p + size, [](char c) { return c == 0; });
}

bool zero_ends(const char* p, std::size_t size) {
    if (size <= read_whole_limit) {
        return all_zero(p, size);
    }
    return all_zero(p, end_span) && all_zero(p + size - end_span, end_span);
}

// sealed_envelope is the envelope that sealing these length bytes gives:
// the tag, then the ciphertext.
std::string sealed_envelope(const char* plaintext, std::size_t length) {
    std::string envelope(16 + length, '\0');
    auto* out = reinterpret_cast<std::uint8_t*>(envelope.data());
    FUZZ_CHECK(gcm_encrypt(fixed_iv, sizeof fixed_iv,
                           reinterpret_cast<const std::uint8_t*>(plaintext),
                           static_cast<std::uint32_t>(length), out + 16, fixed_aad,
                           sizeof fixed_aad, out, 16) == 0);
    return envelope;
}

// A plaintext without zero bytes seals back through the export to the
// canonical text of the envelope it came from.
void check_reseals(const std::string& plaintext, const std::string& envelope) {
    if (plaintext.find('\0') != std::string::npos) {
        return;
    }
    reset_log();
    const char* sealed = zr_encrypt(plaintext.c_str());
    FUZZ_CHECK(sealed != nullptr);
    FUZZ_CHECK(reference_encode(envelope) == sealed);
    FreeDLL();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) {
        return 0;
    }
    const std::uint8_t flags = data[0];
    std::uint32_t field = 0;
    std::memcpy(&field, data + 1, 4);
    std::int32_t length = static_cast<std::int32_t>(field);
    const std::string rest(reinterpret_cast<const char*>(data + 5), size - 5);

    std::string sealed_text = rest;
    std::string sealed_plaintext;
    use_base64_kernel((flags & 4) == 0);
    use_ghash_kernel((flags & 8) == 0, (flags & 16) == 0);

    const bool seal_first = (flags & 1) != 0;
    if (seal_first) {
        const std::size_t nul = std::min(rest.find('\0'), rest.size());
        sealed_plaintext = rest.substr(0, nul);
        sealed_text.clear();
        if (!sealed_plaintext.empty()) {
            const char* sealed = zr_encrypt(sealed_plaintext.c_str());
            FUZZ_CHECK(sealed != nullptr);
            sealed_text = sealed;
        }
        FreeDLL();
        if (nul < rest.size()) {
            sealed_text += rest.substr(nul + 1);
        }
        if ((flags & 2) != 0) {
            length = static_cast<std::int32_t>(sealed_plaintext.size()) +
                     static_cast<std::int8_t>(field & 0xFF);
        }
    }

    // What the library reads: the text up to its first NUL.
    const char* text = sealed_text.c_str();
    const std::string envelope = reference_decode(text, std::strlen(text));

    reset_log();
    char* result = zr_decrypt(text, length);
    if (length < 0 || envelope.empty()) {
        FUZZ_CHECK(result == nullptr);
        FUZZ_CHECK(log_lines == 1);
        FreeDLL();
        return 0;
    }
    FUZZ_CHECK(result != nullptr);
    FUZZ_CHECK(log_lines == 0);
    FUZZ_CHECK(g_result == result);
    FUZZ_CHECK(__sanitizer_get_allocated_size(result) == g_result_size);

    if (length >= text_limit) {
        // No text of that size seals, so none opens.
        FUZZ_CHECK(g_result_size >= 1 && result[0] == '\0');
        FreeDLL();
        return 0;
    }

    const auto n = static_cast<std::size_t>(length);
    FUZZ_CHECK(g_result_size == n + 1);
    FUZZ_CHECK(result[n] == '\0');
    const bool opened = !zero_ends(result, n);
    std::string plaintext;
    if (opened) {
        plaintext.assign(result, n);
    }
    FreeDLL();

    if (opened) {
        FUZZ_CHECK(envelope.size() >= 16 + n);
        const std::string expected = sealed_envelope(plaintext.data(), n);
        FUZZ_CHECK(envelope.compare(0, 16 + n, expected) == 0);
        check_reseals(plaintext, expected);
    }
    if (seal_first && !sealed_plaintext.empty()) {
        // Whatever follows a sealed text cannot change the bytes it encodes.
        const bool own_length = n == sealed_plaintext.size();
        FUZZ_CHECK(opened == own_length);
        FUZZ_CHECK(!own_length || plaintext == sealed_plaintext);
    }
    return 0;
}
