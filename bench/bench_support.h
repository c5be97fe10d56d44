// What the benchmarks share: the build's key, IV and AAD (so that OpenSSL
// seals the very texts the library seals), and the texts sealed.
#pragma once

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

// openssl_sealed_text is the sealed text of text made by OpenSSL:
// Base64 of the AES-128-GCM tag and ciphertext under key, iv and aad.
std::string openssl_sealed_text(const std::string& text);

}  // namespace corvel::bench
