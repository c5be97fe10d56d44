// The encryption envelope: the text is encrypted with AES-128-GCM under the
// build's fixed IV and AAD straight into the envelope (the 16-byte tag, then
// the ciphertext), and the envelope is encoded straight into the result
// buffer as its Base64 text and a NUL.
#include "build_constants.h"
#include "cipher/gcm.h"
#include "encoding/base64.h"
#include "interface/envelope.h"
#include "interface/heap.h"
#include "interface/result_slot.h"
#include "log/write_log.h"

namespace corvel {

char* seal_text(const char* text) {
    // A null text is an empty text.
    if (text == nullptr) {
        return nullptr;
    }
    const std::size_t n = bounded_length(text, max_text_size);
    if (n == 0) {
        return nullptr;
    }
    if (n >= max_text_size) {
        write_log("input too long!");
        return nullptr;
    }

    char* result = take_result(sealed_buffer_size(n));
    if (result == nullptr) {
        write_log("out malloc fail!");
        return nullptr;
    }

    working_buffer envelope(tag_size + n);
    if (!envelope) {
        write_log("output malloc fail!");
        return nullptr;
    }
    const auto length = static_cast<std::uint32_t>(n);
    if (gcm_encrypt(fixed_iv, sizeof fixed_iv, reinterpret_cast<const std::uint8_t*>(text), length,
                    envelope.data() + tag_size, fixed_aad, sizeof fixed_aad, envelope.data(),
                    tag_size) != 0) {
        // The result buffer is still all zero: the host receives an empty text.
        return result;
    }

    result_written();
    base64_encode_to(envelope.data(), envelope.size(), result);
    result[base64_encoded_size(envelope.size())] = '\0';
    return result;
}

}  // namespace corvel
