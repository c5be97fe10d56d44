// The library's sealing, chosen when the library is built (CORVEL_MODE):
//   gcm: AES-128-GCM under fixed_iv, with fixed_aad; the tag is GCM's.
//   siv: AES-SIV (RFC 5297), S2V over [fixed_aad] and the text; the tag is
//        the synthetic IV V.
// Either way a text of n bytes seals into a 16-byte tag and n bytes of
// ciphertext, and sealing is deterministic.
#pragma once

#include <cstdint>

#include "cipher/block_size.h"
#include "cipher/engine_results.h"

namespace corvel {

// The tag is one block: GCM's whole tag, or SIV's synthetic IV.
inline constexpr std::uint32_t seal_tag_size = block_size;

// seal_bytes encrypts length bytes of text into ciphertext_out (length
// bytes) and writes the 16-byte tag into tag_out. Returns 0, or nonzero when
// the cipher fails, which with valid buffers does not happen.
int seal_bytes(const std::uint8_t* text, std::uint32_t length, std::uint8_t* tag_out,
               std::uint8_t* ciphertext_out);

// open_bytes checks length bytes of ciphertext against the 16-byte tag and
// decrypts them into plaintext_out (length bytes). Returns 0 when the text
// opens; nonzero when it does not, and then plaintext_out holds no plaintext
// (gcm leaves it untouched, siv clears it). In a rotation build a text whose
// tag does not match under the build key is opened by open_previous_bytes
// instead, with its result; plaintext_out must then not overlap the tag or
// the ciphertext, which a failed siv open clears.
int open_bytes(const std::uint8_t* tag, const std::uint8_t* ciphertext, std::uint32_t length,
               std::uint8_t* plaintext_out);

// open_own_bytes is open_bytes under the build's own key alone, without the
// rotation build's second try: plaintext_out may be the ciphertext itself
// (no other overlap). Returns 0; tag_mismatch when the tag does not match,
// and then plaintext_out is untouched (gcm) or cleared (siv); another nonzero
// value for arguments the cipher refuses.
int open_own_bytes(const std::uint8_t* tag, const std::uint8_t* ciphertext, std::uint32_t length,
                   std::uint8_t* plaintext_out);

// open_previous_bytes (rotation builds only) is open_bytes under the previous
// build's key, mode, IV and AAD: 0 when the text opens, nonzero with no
// plaintext in plaintext_out when it does not. plaintext_out may be the
// ciphertext itself (no other overlap).
int open_previous_bytes(const std::uint8_t* tag, const std::uint8_t* ciphertext,
                        std::uint32_t length, std::uint8_t* plaintext_out);

}  // namespace corvel
