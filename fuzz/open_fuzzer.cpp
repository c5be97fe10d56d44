// zr_decrypt of arbitrary sealed texts and lengths.
//
// Input: a flags byte, a 32-bit little-endian length, then the sealed text.
// With flag bit 0 the rest is first split at its first zero byte: the part
// before it is sealed with zr_encrypt and the part after it appended to that
// sealed text, so that texts which open, and texts with something behind
// their padding, are reached too. With bit 1 as well, the length is that
// text's length plus the length field's low byte as a signed delta. Bits 2
// and 3 pick the portable Base64 and GHASH kernels instead of the fastest
// ones this processor has; bits 4-6 pick which of its vector Base64 kernels,
// and bit 7 the PCLMULQDQ GHASH kernel instead of the VPCLMULQDQ one.
//
// Oracle, beyond the sanitizers' and the leak checker's:
//  - a negative length, or a sealed text that decodes to nothing: null and
//    exactly one log line;
//  - any other: a result in the slot, no log line; for a length below 2^29
//    the buffer is exactly length + 1 bytes, the last a NUL; where the
//    envelope holds 16 + length bytes, it is OpenSSL's AES-128-GCM opening
//    of them under the build's key, IV and AAD (tag first) when OpenSSL
//    accepts them and all zero when it does not, else all zero; a text that
//    opens and holds no zero byte seals back to the envelope's canonical
//    text; for a larger length an empty text;
//  - a text that zr_encrypt sealed opens with its own length, whatever
//    follows the sealed text, and with any other length does not.
#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "corvel.h"
#include "interface/result_slot.h"
#include "support/counting_log.h"
#include "support/fuzz_check.h"
#include "support/kernel_choice.h"
#include "support/openssl_gcm.h"
#include "tests/support/reference_base64.h"

using namespace corvel;
using namespace corvel::fuzz;
using corvel::test::reference_decode;
using corvel::test::reference_encode;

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

// openssl_open opens the envelope's first 16 + length bytes (the tag, then
// the ciphertext) with OpenSSL under the build's key, IV and AAD, and
// returns whether the tag verified.
bool openssl_open(const std::string& envelope, std::size_t length, std::string& plaintext) {
    const build_inputs& in = load_build_inputs();
    const auto* e = reinterpret_cast<const std::uint8_t*>(envelope.data());
    plaintext.assign(length, '\0');
    return evp_gcm_open(in.key, in.iv.data(), in.iv.size(), in.aad.data(), in.aad.size(), e + 16,
                        length, e, 16, reinterpret_cast<std::uint8_t*>(plaintext.data()));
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

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    load_build_inputs();
    return 0;
}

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
    use_base64_kernel((flags & 4) == 0, (flags >> 4) & 7);
    use_ghash_kernel((flags & 8) == 0, (flags & 128) == 0);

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
    FUZZ_CHECK(peek_result_slot().buffer == result);
    FUZZ_CHECK(__sanitizer_get_allocated_size(result) == peek_result_slot().size);

    if (length >= text_limit) {
        // No text of that size seals, so none opens.
        FUZZ_CHECK(peek_result_slot().size >= 1 && result[0] == '\0');
        FreeDLL();
        return 0;
    }

    const auto n = static_cast<std::size_t>(length);
    FUZZ_CHECK(peek_result_slot().size == n + 1);
    FUZZ_CHECK(result[n] == '\0');
    bool opened = false;
    std::string plaintext;
    if (envelope.size() >= 16 + n) {
        // OpenSSL's verdict and plaintext; a text it rejects is all zero.
        opened = openssl_open(envelope, n, plaintext);
        FUZZ_CHECK(
            std::memcmp(result, opened ? plaintext.data() : std::string(n, '\0').data(), n) == 0);
    } else {
        FUZZ_CHECK(zero_ends(result, n));
    }
    FreeDLL();

    if (opened) {
        check_reseals(plaintext, envelope.substr(0, 16 + n));
    }
    if (seal_first && !sealed_plaintext.empty()) {
        // Whatever follows a sealed text cannot change the bytes it encodes.
        const bool own_length = n == sealed_plaintext.size();
        FUZZ_CHECK(opened == own_length);
        FUZZ_CHECK(!own_length || plaintext == sealed_plaintext);
    }
    return 0;
}
