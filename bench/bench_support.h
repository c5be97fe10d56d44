// What the benchmarks share: the build's key, IV and AAD (so that OpenSSL
// seals the very texts the library seals), and the texts sealed.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <string>
#include <vector>

namespace corvel::bench {

using bytes = std::vector<std::uint8_t>;

const bytes& key();  // the build key, read from the build's key file
const bytes& iv();   // fixed_iv of this build
const bytes& aad();  // fixed_aad of this build

// text_of is an n-byte text of letters, as a host would seal.
std::string text_of(std::size_t n);

// The text sizes sealed and opened.
inline constexpr std::int64_t text_sizes[] = {1, 16, 64, 256, 749, 4096, 65536};
inline constexpr std::int64_t large_text_size = 1048576;

// from_hex is the bytes of a string of hex digit pairs.
bytes from_hex(const char* hex);

// openssl_envelope is OpenSSL's sealing of text with cipher (AES-128-GCM
// with iv, or AES-128-SIV with iv empty) under key and aad: the 16-byte tag
// (or V), then the ciphertext; empty when OpenSSL fails.
bytes openssl_envelope(const EVP_CIPHER* cipher, const bytes& key, const bytes& iv,
                       const bytes& aad, const std::string& text);

// openssl_sealed_text is the sealed text of text made by OpenSSL:
// Base64 of the AES-128-GCM tag and ciphertext under key, iv and aad.
std::string openssl_sealed_text(const std::string& text);

// openssl_seal_once seals text with ctx, an AES-128-GCM encryption context
// keyed with key(), into envelope (16 + text.size() bytes: the tag, then the
// ciphertext); openssl_open_once opens such an envelope of a length-byte
// text with a decryption context into plaintext. Both return false when
// OpenSSL fails or, for the open, the tag does not match.
bool openssl_seal_once(EVP_CIPHER_CTX* ctx, const std::string& text, unsigned char* envelope);
bool openssl_open_once(EVP_CIPHER_CTX* ctx, unsigned char* envelope, std::size_t length,
                       unsigned char* plaintext);

// openssl_encode_envelope writes the Base64 of the size-byte envelope to out
// (4 * ceil(size / 3) + 1 bytes, the NUL included); openssl_decode_envelope
// decodes sealed, the text of a length-byte text, into envelope, which needs
// 16 + length + 2 bytes: EVP_DecodeBlock writes whole groups of three, the
// padding's zero bytes included. Both return false when OpenSSL fails.
bool openssl_encode_envelope(const unsigned char* envelope, std::size_t size, unsigned char* out);
bool openssl_decode_envelope(const std::string& sealed, std::size_t length,
                             unsigned char* envelope);

// run_paired times the library's seal and open against OpenSSL's whole call
// (its cipher and its Base64) in alternating batches of about a millisecond
// and prints, per size, the median of the batches' ratios and their
// quartiles; 0 when every call succeeded.
int run_paired(int rounds);

}  // namespace corvel::bench
