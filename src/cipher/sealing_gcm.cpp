// Sealing in a gcm build: AES-128-GCM under the build's fixed IV and AAD.
#include "build_constants.h"
#include "cipher/gcm.h"
#include "cipher/mode_note.h"
#include "cipher/open_or_previous.h"
#include "cipher/sealing.h"

// Seals and opens through the GCM engine with one IV and AAD for both directions, open_bytes
// adding the previous-key fallback on top of open_own_bytes.
CORVEL_MODE_NOTE(CORVEL_SEALING_MODE);

namespace corvel {

int seal_bytes(const std::uint8_t* text, std::uint32_t length, std::uint8_t* tag_out,
               std::uint8_t* ciphertext_out) {
    // The ciphertext goes before the tag here, the reverse of this function's own parameters;
    // open_own_bytes must pass the same IV and AAD, or the tag will not match.
    return gcm_encrypt(fixed_iv, sizeof fixed_iv, text, length, ciphertext_out, fixed_aad,
                       sizeof fixed_aad, tag_out, seal_tag_size);
}

int open_own_bytes(const std::uint8_t* tag, const std::uint8_t* ciphertext, std::uint32_t length,
                   std::uint8_t* plaintext_out) {
    return gcm_decrypt(fixed_iv, sizeof fixed_iv, ciphertext, length, plaintext_out, fixed_aad,
                       sizeof fixed_aad, tag, seal_tag_size);
}

int open_bytes(const std::uint8_t* tag, const std::uint8_t* ciphertext, std::uint32_t length,
               std::uint8_t* plaintext_out) {
    const int result = open_own_bytes(tag, ciphertext, length, plaintext_out);
    // Only tag_mismatch can lead to a second try; 0 and other errors come back unchanged.
    return open_or_previous(result, tag, ciphertext, length, plaintext_out);
}

}  // namespace corvel
