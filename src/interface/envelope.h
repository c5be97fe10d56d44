// The two pipelines behind the exports, and what they share: the envelope
// (16-byte tag, then the ciphertext) and its sealed text (Base64 of the
// envelope, then a NUL).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cipher/sealing.h"
#include "encoding/base64.h"

namespace corvel {

inline constexpr std::size_t tag_size = seal_tag_size;

// The GCM engine counts bits in 32 bits, so it serves texts below 2^29 bytes.
inline constexpr std::size_t max_text_size = std::size_t{1} << 29;

// Result buffers for sealed texts are at least this large.
inline constexpr std::size_t min_sealed_buffer_size = 1024;

// sealed_buffer_size: the result buffer for the sealed text of an n-byte
// text and its NUL; 1024 bytes hold it up to n = 749.
inline std::size_t sealed_buffer_size(std::size_t n) {
    const std::size_t needed = base64_encoded_size(tag_size + n) + 1;
    return needed > min_sealed_buffer_size ? needed : min_sealed_buffer_size;
}

// bounded_length counts the bytes of text before its NUL, but no further
// than limit. memchr reads as if byte by byte and stops at the first match,
// so it never reads past the NUL of a text shorter than limit; the C
// library's is vectorised, where a loop here ran a byte a step.
inline std::size_t bounded_length(const char* text, std::size_t limit) {
    const void* nul = std::memchr(text, '\0', limit);
    return nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : limit;
}

// seal_text seals the NUL-terminated text into a new result buffer held by
// the result slot and returns it; null on failure (logged) or for an empty or
// null text (not logged). It raises no exception of its own.
char* seal_text(const char* text);

// open_text opens a sealed text whose plaintext is length bytes into a new
// result buffer held by the result slot. A text that does not open, for
// whatever reason, gives length + 1 zero bytes (1 for a length of 2^29 or
// more), an empty text, without a log line; null on failure (logged). It
// raises no exception of its own.
char* open_text(const char* sealed_text, std::int32_t length);

}  // namespace corvel
