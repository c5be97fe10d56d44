// Opening into the caller's buffer: the tag is decoded onto the stack and
// the ciphertext straight into out, where it is opened in place. The engine
// checks the tag before it releases any plaintext (gcm) or clears what it
// decrypted when the tag does not match (siv), and whatever does not open
// leaves out zero where it was written.
#include "build_constants.h"
#include "cipher/sealing.h"
#include "common/secure_clear.h"
#include "encoding/base64.h"
#include "interface/buffer_interface.h"
#include "interface/envelope.h"

namespace corvel {

namespace {

// The first 24 characters decode to the 16-byte tag and the first two
// ciphertext bytes; from character 24 on, every 4 characters are 3 whole
// ciphertext bytes, starting at ciphertext byte 2.
constexpr std::size_t head_characters = 24;
constexpr std::size_t head_bytes = 18;

// decode_ciphertext decodes the characters after the head into out + 2 and
// puts the head's two ciphertext bytes before them.
void decode_ciphertext(const char* sealed, std::size_t characters, const std::uint8_t* head,
                       std::uint8_t* out, std::size_t length) {
    for (std::size_t i = 0; i < length && i < head_bytes - tag_size; ++i) {
        out[i] = head[tag_size + i];
    }
    if (characters > head_characters) {
        base64_decode_to(sealed + head_characters, characters - head_characters, out + 2);
    }
}

}  // namespace

std::size_t opened_size(const char* sealed, std::size_t sealed_length) {
    if (sealed == nullptr) {
        return 0;
    }
    const std::size_t envelope = base64_decoded_size(base64_alphabet_prefix(sealed, sealed_length));
    return envelope > tag_size ? envelope - tag_size : 0;
}

int open_to(const char* sealed, std::size_t sealed_length, void* out_buffer, std::size_t capacity,
            std::size_t* written) {
    if (written == nullptr) {
        return ZR_BAD_ARGUMENT;
    }
    *written = 0;
    if ((sealed == nullptr && sealed_length != 0) || (out_buffer == nullptr && capacity != 0)) {
        return ZR_BAD_ARGUMENT;
    }
    // The empty message opens into a null buffer of capacity 0; the engine
    // is still handed a pointer.
    std::uint8_t nothing = 0;
    auto* out = out_buffer != nullptr ? static_cast<std::uint8_t*>(out_buffer) : &nothing;
    std::uint8_t head[head_bytes];

    // When out holds all that sealed_length characters can decode to, the
    // text is decoded at once and the decoder finds where it ends. Otherwise
    // it is measured first, so that nothing is written to a buffer too short.
    std::size_t characters = sealed_length;
    std::size_t length = 0;
    const std::size_t most = base64_decoded_size(sealed_length);
    if (most < tag_size || most - tag_size > capacity || most - tag_size >= max_text_size) {
        characters = base64_alphabet_prefix(sealed, sealed_length);
        const std::size_t envelope_size = base64_decoded_size(characters);
        if (envelope_size < tag_size) {
            return ZR_NOT_OPENED;
        }
        length = envelope_size - tag_size;
        if (length >= max_text_size) {
            return ZR_TOO_LONG;
        }
        if (capacity < length) {
            *written = length;
            return ZR_BUFFER_TOO_SMALL;
        }
        base64_decode_to(sealed, characters < head_characters ? characters : head_characters, head);
        decode_ciphertext(sealed, characters, head, out, length);
    } else {
        const std::size_t head_size = base64_decode_to(
            sealed, sealed_length < head_characters ? sealed_length : head_characters, head);
        if (head_size < tag_size) {
            return ZR_NOT_OPENED;
        }
        // The rest is decoded only behind a head of 24 alphabet characters.
        std::size_t rest = 0;
        if (head_size == head_bytes) {
            rest = base64_decode_to(sealed + head_characters, sealed_length - head_characters,
                                    out + 2);
        }
        length = head_size + rest - tag_size;
        for (std::size_t i = 0; i < length && i < head_bytes - tag_size; ++i) {
            out[i] = head[tag_size + i];
        }
        // The characters that decode to those bytes, for a second decoding.
        constexpr std::size_t characters_of_leftover[3] = {0, 2, 3};
        characters = head_characters + rest / 3 * 4 + characters_of_leftover[rest % 3];
    }
    const std::uint8_t* tag = head;
    const auto n = static_cast<std::uint32_t>(length);
    int result = open_own_bytes(tag, out, n, out);
#if CORVEL_HAS_PREVIOUS
    // A failed siv open has cleared out: the ciphertext is decoded again.
    if (result == tag_mismatch) {
        decode_ciphertext(sealed, characters, head, out, length);
        result = open_previous_bytes(tag, out, n, out);
    }
#endif
    if (result != 0) {
        secure_clear(out, length);
        return ZR_NOT_OPENED;
    }
    *written = length;
    return ZR_OK;
}

const char* status_text(int status) {
    switch (status) {
        case ZR_OK:
            return "The call succeeded.";
        case ZR_NOT_OPENED:
            return "The sealed text does not open: it was changed or cut, is not Base64, or was "
                   "sealed with another key or build.";
        case ZR_BUFFER_TOO_SMALL:
            return "The output buffer is too small for the result.";
        case ZR_TOO_LONG:
            return "The text is longer than the longest text the library seals (2^29 - 1 bytes).";
        case ZR_BAD_ARGUMENT:
            return "A null pointer was passed where one is needed.";
        default:
            return "The status code is not one of the library's.";
    }
}

}  // namespace corvel
