// The encryption envelope: the text is encrypted with AES-128-GCM under the
// build's fixed IV and AAD, the 16-byte tag and the ciphertext are laid into
// the result buffer as the envelope, and the envelope is replaced there by
// its Base64 text and a NUL.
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

char* seal(const char* text) {
    const std::size_t n = bounded_length(text, max_text_size);
    if (n == 0) {
        return nullptr;
    }
    if (n >= max_text_size) {
        log_failure("input too long!");
        return nullptr;
    }

    const std::size_t result_size = sealed_buffer_size(n);
    char* result = take_result(result_size);
    if (result == nullptr) {
        return nullptr;
    }

    working_buffer ciphertext(n);
    if (!ciphertext) {
        log_failure("output malloc fail!");
        return nullptr;
    }

    std::uint8_t tag[tag_size];
    const auto length = static_cast<std::uint32_t>(n);
    if (gcm_encrypt(fixed_iv, sizeof fixed_iv, reinterpret_cast<const std::uint8_t*>(text), length,
                    ciphertext.data(), fixed_aad, sizeof fixed_aad, tag, sizeof tag) != 0) {
        // The first byte is still zero: the host receives an empty text.
        return result;
    }
    if (memcpy_s(result, result_size, tag, tag_size) != 0) {
        log_failure("memcpy_s fail!");
        return nullptr;
    }
    if (memcpy_s(result + tag_size, result_size - tag_size, ciphertext.data(), n) != 0) {
        log_failure("memcpy_s fail!");
        return nullptr;
    }

    // The encoder builds a string of its own, so the envelope stays intact
    // while it is read; then the text replaces it, leaving room for the NUL.
    const std::string sealed =
        base64_encode(reinterpret_cast<const std::uint8_t*>(result), length + tag_size);
    if (memcpy_s(result, result_size - 1, sealed.data(), sealed.size()) != 0) {
        log_failure("memcpy_s fail!");
        return nullptr;
    }
    result[sealed.size()] = '\0';
    return result;
}

}  // namespace

char* seal_text(const char* text) {
    // A null text is an empty text.
    if (text == nullptr) {
        return nullptr;
    }
    // The only exception the string work can raise is std::bad_alloc; it must
    // not reach a C host. The working buffers are released on the way out.
    try {
        return seal(text);
    } catch (...) {
        log_failure("out of memory!");
        return nullptr;
    }
}

}  // namespace corvel
