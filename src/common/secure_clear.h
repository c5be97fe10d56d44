// Clearing memory that held secrets, in a way the compiler cannot drop as a
// dead store.
#pragma once

#include <cstddef>

namespace corvel {

void secure_clear(void* data, std::size_t size);

}  // namespace corvel
