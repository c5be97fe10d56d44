// AES-128-GCM (NIST SP 800-38D) over the table-driven block function.
#pragma once

#include <cstdint>

#include "cipher/engine_results.h"

namespace corvel {

// gcm_encrypt encrypts length bytes of plaintext into ciphertext_out (which
// may be plaintext itself; no other overlap) and writes the first tag_length
// bytes of the 16-byte tag into tag_out. Returns 0, or -1 for a tag_length
// outside 4..16 (nothing written). A negative result other than that comes
// only from pointers that break these rules. Reentrant.
int gcm_encrypt(const std::uint8_t* iv, std::uint32_t iv_length, const std::uint8_t* plaintext,
                std::uint32_t length, std::uint8_t* ciphertext_out, const std::uint8_t* aad,
                std::uint32_t aad_length, std::uint8_t* tag_out, std::uint32_t tag_length);

// gcm_decrypt verifies the first tag_length bytes of tag and only then
// decrypts length bytes of ciphertext into plaintext_out (which may be
// ciphertext itself; no other overlap). Returns 0, -1 for a tag_length
// outside 4..16, tag_mismatch for a tag that does not match; on
// failure plaintext_out is untouched. Reentrant.
int gcm_decrypt(const std::uint8_t* iv, std::uint32_t iv_length, const std::uint8_t* ciphertext,
                std::uint32_t length, std::uint8_t* plaintext_out, const std::uint8_t* aad,
                std::uint32_t aad_length, const std::uint8_t* tag, std::uint32_t tag_length);

}  // namespace corvel
