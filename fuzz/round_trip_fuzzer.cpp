// zr_encrypt and zr_decrypt of an arbitrary text, the input up to its first
// zero byte.
//
// Oracle, beyond the sanitizers' and the leak checker's: the sealed text is
// exactly the Base64 of OpenSSL's AES-128-GCM tag and ciphertext under the
// build's key, IV and AAD, NUL-terminated inside its buffer; it opens to the
// text with the text's length, and to an empty text of length + 1 zero bytes
// with one byte more or less, or with one bit of its envelope flipped (one in
// the tag, one in the ciphertext), which OpenSSL rejects too. No call logs
// anything; an empty text seals to null. Two bits of a hash of the text pick
// the portable Base64 and GHASH kernels instead of the fastest ones, a third
// the PCLMULQDQ GHASH kernel instead of the VPCLMULQDQ one, and its top bits
// which vector Base64 kernel, so that every kernel runs the whole pipeline.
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

std::string openssl_envelope(const std::string& text) {
    const build_inputs& in = load_build_inputs();
    std::string envelope(16 + text.size(), '\0');
    auto* out = reinterpret_cast<std::uint8_t*>(envelope.data());
    evp_gcm_seal(in.key, in.iv.data(), in.iv.size(), in.aad.data(), in.aad.size(),
                 reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), out + 16, out);
    return envelope;
}

// open checks the shape every result of a sealed text shares (length + 1
// bytes, a NUL at the end, no log line) and returns its first length bytes.
std::string open(const std::string& sealed_text, std::size_t length) {
    reset_log();
    const char* result = zr_decrypt(sealed_text.c_str(), static_cast<std::int32_t>(length));
    FUZZ_CHECK(result != nullptr);
    FUZZ_CHECK(log_lines == 0);
    FUZZ_CHECK(peek_result_slot().buffer == result && peek_result_slot().size == length + 1);
    FUZZ_CHECK(__sanitizer_get_allocated_size(result) == length + 1);
    FUZZ_CHECK(result[length] == '\0');
    std::string plaintext(result, length);
    FreeDLL();
    return plaintext;
}

bool is_empty_text(const std::string& result) {
    return std::all_of(result.begin(), result.end(), [](char c) { return c == 0; });
}

// check_flipped_bit: with one bit of the envelope flipped, OpenSSL rejects
// it and the library opens it to an empty text.
void check_flipped_bit(std::string envelope, std::size_t bit, std::size_t length) {
    envelope[bit / 8] = static_cast<char>(envelope[bit / 8] ^ (1 << (bit % 8)));
    const build_inputs& in = load_build_inputs();
    const auto* e = reinterpret_cast<const std::uint8_t*>(envelope.data());
    std::string plaintext(length, '\0');
    FUZZ_CHECK(!evp_gcm_open(in.key, in.iv.data(), in.iv.size(), in.aad.data(), in.aad.size(),
                             e + 16, length, e, 16,
                             reinterpret_cast<std::uint8_t*>(plaintext.data())));
    FUZZ_CHECK(is_empty_text(open(reference_encode(envelope), length)));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    load_build_inputs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto* chars = reinterpret_cast<const char*>(data);
    const std::string text(chars, std::find(chars, chars + size, '\0'));
    const std::size_t n = text.size();
    const std::uint64_t h = fnv1a(text.data(), n);
    use_base64_kernel((h & 1) == 0, static_cast<unsigned>(h >> 60));
    use_ghash_kernel((h & 2) == 0, (h & 4) == 0);

    reset_log();
    const char* sealed = zr_encrypt(text.c_str());
    if (n == 0) {
        FUZZ_CHECK(sealed == nullptr && log_lines == 0);
        FreeDLL();
        return 0;
    }
    FUZZ_CHECK(sealed != nullptr);
    FUZZ_CHECK(log_lines == 0);
    FUZZ_CHECK(peek_result_slot().buffer == sealed);
    FUZZ_CHECK(__sanitizer_get_allocated_size(sealed) == peek_result_slot().size);
    const std::size_t sealed_size = 4 * ((n + 16 + 2) / 3);
    FUZZ_CHECK(std::memchr(sealed, '\0', peek_result_slot().size) == sealed + sealed_size);
    const std::string sealed_text = sealed;
    FreeDLL();

    const std::string envelope = openssl_envelope(text);
    FUZZ_CHECK(sealed_text == reference_encode(envelope));

    FUZZ_CHECK(open(sealed_text, n) == text);
    FUZZ_CHECK(is_empty_text(open(sealed_text, n - 1)));
    FUZZ_CHECK(is_empty_text(open(sealed_text, n + 1)));

    check_flipped_bit(envelope, (h >> 2) % 128, n);
    check_flipped_bit(envelope, 128 + (h >> 9) % (8 * n), n);
    return 0;
}
