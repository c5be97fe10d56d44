// gcm_encrypt and gcm_decrypt: the GCM engine bound to the library's
// table-driven block function.
#include "cipher/gcm.h"

#include "cipher/block_function.h"
#include "cipher/gcm_engine.h"
#include "cipher/round_tables.h"

namespace corvel {

// No key is passed in: it is already folded into round_tables, so all calls share one key and
// callers must never repeat an IV.
int gcm_encrypt(const std::uint8_t* iv, std::uint32_t iv_length, const std::uint8_t* plaintext,
                std::uint32_t length, std::uint8_t* ciphertext_out, const std::uint8_t* aad,
                std::uint32_t aad_length, std::uint8_t* tag_out, std::uint32_t tag_length) {
    // The block function is an empty temporary whose store is a template argument, so it carries
    // no state between calls.
    return gcm_encrypt_with(fixed_table_block<round_tables>{}, iv, iv_length, plaintext, length,
                            ciphertext_out, aad, aad_length, tag_out, tag_length);
}

// GCM runs the cipher only forwards, so decryption needs no inverse tables, but it must use the
// same store as gcm_encrypt or its tags would not match.
int gcm_decrypt(const std::uint8_t* iv, std::uint32_t iv_length, const std::uint8_t* ciphertext,
                std::uint32_t length, std::uint8_t* plaintext_out, const std::uint8_t* aad,
                std::uint32_t aad_length, const std::uint8_t* tag, std::uint32_t tag_length) {
    return gcm_decrypt_with(fixed_table_block<round_tables>{}, iv, iv_length, ciphertext, length,
                            plaintext_out, aad, aad_length, tag, tag_length);
}

}  // namespace corvel
