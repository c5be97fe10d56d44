// The buffer interface behind zr_sealed_size, zr_opened_size, zr_seal_to,
// zr_open_to and zr_status_text (corvel.h, which documents them): reentrant,
// over the caller's buffers alone. None of these functions takes a lock,
// touches the result slot, allocates, logs or raises an exception.
#pragma once

#include <cstddef>

#include "corvel.h"

namespace corvel {

std::size_t sealed_size(std::size_t length);
std::size_t opened_size(const char* sealed, std::size_t sealed_length);
int seal_to(const void* data, std::size_t length, char* out, std::size_t capacity,
            std::size_t* written);
int open_to(const char* sealed, std::size_t sealed_length, void* out, std::size_t capacity,
            std::size_t* written);
const char* status_text(int status);

}  // namespace corvel
