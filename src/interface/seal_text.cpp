// The encryption envelope: the text is sealed with the build's cipher
// (cipher/sealing.h) straight into the envelope (the 16-byte tag, then the
// ciphertext), and the envelope is encoded straight into the result
// buffer as its Base64 text and a NUL.
#include "cipher/sealing.h"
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

    // The sealed text fills the buffer from byte 0 up to its NUL, so the
    // buffer is cleared only where the call gives up (bench/README.md).
    result_writer result(sealed_buffer_size(n), result_writer::start::unfilled);
    if (!result) {
        write_log("out malloc fail!");
        return nullptr;
    }

    working_buffer envelope(tag_size + n);
    if (!envelope) {
        write_log("output malloc fail!");
        return nullptr;
    }
    const auto length = static_cast<std::uint32_t>(n);
    if (seal_bytes(reinterpret_cast<const std::uint8_t*>(text), length, envelope.data(),
                   envelope.data() + tag_size) != 0) {
        // The host receives an empty text.
        return result.empty();
    }

    const std::size_t encoded_size = base64_encoded_size(envelope.size());
    char* out = result.write(encoded_size + 1);
    base64_encode_to(envelope.data(), envelope.size(), out);
    out[encoded_size] = '\0';
    return result.finish();
}

}  // namespace corvel
