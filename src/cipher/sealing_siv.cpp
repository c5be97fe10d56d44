// Sealing in a siv build: AES-SIV with the associated-data vector
// [fixed_aad] and no nonce; the synthetic IV V stands where GCM's tag stands.
#include "build_constants.h"
#include "cipher/mode_note.h"
#include "cipher/open_or_previous.h"
#include "cipher/sealing.h"
#include "cipher/siv.h"

CORVEL_MODE_NOTE(CORVEL_SEALING_MODE);

namespace corvel {

namespace {

constexpr siv_component associated_data[] = {{fixed_aad, sizeof fixed_aad}};

}  // namespace

int seal_bytes(const std::uint8_t* text, std::uint32_t length, std::uint8_t* tag_out,
               std::uint8_t* ciphertext_out) {
    return siv_encrypt(associated_data, 1, text, length, tag_out, ciphertext_out);
}

int open_own_bytes(const std::uint8_t* tag, const std::uint8_t* ciphertext, std::uint32_t length,
                   std::uint8_t* plaintext_out) {
    return siv_decrypt(associated_data, 1, tag, ciphertext, length, plaintext_out);
}

int open_bytes(const std::uint8_t* tag, const std::uint8_t* ciphertext, std::uint32_t length,
               std::uint8_t* plaintext_out) {
    const int result = open_own_bytes(tag, ciphertext, length, plaintext_out);
    return open_or_previous(result, tag, ciphertext, length, plaintext_out);
}

}  // namespace corvel
