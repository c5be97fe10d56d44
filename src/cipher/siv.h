// AES-SIV (RFC 5297) under the library's two table stores: S2V through
// aes_encrypt_block (K1), counter mode through ctr_tables (K2). Built into
// siv builds only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cipher/siv_engine.h"

namespace corvel {

// siv_encrypt writes the synthetic IV of ad and plaintext into v_out (16
// bytes) and the ciphertext into ciphertext_out (length bytes; may be
// plaintext itself). Returns 0, or siv_too_many_components.
int siv_encrypt(const siv_component* ad, std::size_t ad_count, const std::uint8_t* plaintext,
                std::uint32_t length, std::uint8_t* v_out, std::uint8_t* ciphertext_out);

// siv_decrypt opens length bytes of ciphertext under v (16 bytes) into
// plaintext_out (may be ciphertext itself). Returns 0; tag_mismatch with
// plaintext_out cleared; or siv_too_many_components. Reentrant.
int siv_decrypt(const siv_component* ad, std::size_t ad_count, const std::uint8_t* v,
                const std::uint8_t* ciphertext, std::uint32_t length, std::uint8_t* plaintext_out);

}  // namespace corvel
