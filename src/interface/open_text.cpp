// The decryption envelope: the sealed text is decoded into the envelope, the
// tag and exactly length ciphertext bytes are taken from it, and the
// plaintext goes into a result buffer of length + 1 bytes held by the result
// slot once the tag has matched.
#include <cstring>
#include <string>

#include "build_constants.h"
#include "cipher/gcm.h"
#include "common/checked_copy.h"
#include "encoding/base64.h"
#include "interface/allocation.h"
#include "interface/envelope.h"
#include "interface/result_slot.h"

namespace corvel {
namespace {

char* open(const char* sealed_text, std::int32_t length) {
    // No buffer can have a negative size.
    if (length < 0) {
        log_failure("in malloc fail!");
        return nullptr;
    }
    const auto n = static_cast<std::size_t>(length);
    const bool in_range = n < max_text_size;

    // Only the first 16 + length bytes of the envelope are ever read, so only
    // the characters that encode them are decoded; that also keeps the
    // decoder far below its limit of 2^31 - 1 characters. For a length out of
    // range, four characters tell an empty envelope from one that is not.
    const std::size_t needed = in_range ? sealed_text_size(n) : 4;
    const std::string envelope =
        base64_decode(std::string(sealed_text, bounded_length(sealed_text, needed)));
    if (envelope.empty()) {
        log_failure("decrypt input empty!");
        return nullptr;
    }

    // An envelope too short for the tag and length ciphertext bytes does not
    // open, like one whose tag does not match; nothing is read past its end,
    // and no buffer is sized by a length that it cannot back.
    if (!in_range || envelope.size() < tag_size + n) {
        return take_result(1);
    }

    working_buffer ciphertext(n);
    if (!ciphertext) {
        log_failure("in malloc fail!");
        return nullptr;
    }
    std::uint8_t tag[tag_size];
    if (memcpy_s(tag, sizeof tag, envelope.data(), tag_size) != 0) {
        log_failure("memcpy_s fail!");
        return nullptr;
    }
    if (memcpy_s(ciphertext.data(), n, envelope.data() + tag_size, n) != 0) {
        log_failure("memcpy_s fail!");
        return nullptr;
    }

    char* result = take_result(n + 1);
    if (result == nullptr) {
        return nullptr;
    }
    working_buffer plaintext(n);
    if (!plaintext) {
        log_failure("output malloc fail!");
        return nullptr;
    }
    // The engine checks the tag before it writes any plaintext; on a mismatch
    // the result buffer stays all zero, an empty text.
    const auto size = static_cast<std::uint32_t>(n);
    if (gcm_decrypt(fixed_iv, sizeof fixed_iv, ciphertext.data(), size, plaintext.data(), fixed_aad,
                    sizeof fixed_aad, tag, sizeof tag) == 0) {
        if (memcpy_s(result, n + 1, plaintext.data(), n) != 0) {
            log_failure("memcpy_s fail!");
            return nullptr;
        }
        result[n] = '\0';
    }
    return result;
}

}  // namespace

char* open_text(const char* sealed_text, std::int32_t length) {
    // A null sealed text is an empty one; the length is still checked first.
    if (sealed_text == nullptr) {
        sealed_text = "";
    }
    // The only exception the string work can raise is std::bad_alloc; it must
    // not reach a C host. The working buffers are released on the way out.
    try {
        return open(sealed_text, length);
    } catch (...) {
        log_failure("out of memory!");
        return nullptr;
    }
}

}  // namespace corvel
