// The two pipelines behind the exports.
#pragma once

#include <cstdint>

namespace corvel {

// seal_text seals the NUL-terminated text into a new result buffer held by
// the result slot and returns it; null on failure (logged) or for an empty text.
char* seal_text(const char* text);

// open_text opens a sealed text whose plaintext is length bytes into a new
// result buffer held by g_result; an empty text when it does not open, null
// on failure (logged).
char* open_text(const char* sealed_text, std::int32_t length);

}  // namespace corvel
