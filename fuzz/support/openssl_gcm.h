// OpenSSL's AES-128-GCM and AES-128 block function, the fuzzers' independent
// implementation to compare with. Any OpenSSL call that fails unexpectedly
// stops the run.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvel::fuzz {

// evp_gcm_seal encrypts length bytes of plaintext into ciphertext and writes
// the full 16-byte tag. iv_length must be at least 1.
void evp_gcm_seal(const std::uint8_t key[16], const std::uint8_t* iv, std::size_t iv_length,
                  const std::uint8_t* aad, std::size_t aad_length, const std::uint8_t* plaintext,
                  std::size_t length, std::uint8_t* ciphertext, std::uint8_t tag[16]);

// evp_gcm_open decrypts length bytes of ciphertext into plaintext and returns
// whether the first tag_length bytes of tag verify. iv_length must be at
// least 1.
bool evp_gcm_open(const std::uint8_t key[16], const std::uint8_t* iv, std::size_t iv_length,
                  const std::uint8_t* aad, std::size_t aad_length, const std::uint8_t* ciphertext,
                  std::size_t length, const std::uint8_t* tag, std::size_t tag_length,
                  std::uint8_t* plaintext);

// evp_aes_block encrypts one block (AES-128 in ECB mode).
void evp_aes_block(const std::uint8_t key[16], const std::uint8_t in[16], std::uint8_t out[16]);

}  // namespace corvel::fuzz
