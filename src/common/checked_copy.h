// Checked copy between buffers, with the C library's error numbers.
#pragma once

#include <cstddef>

namespace corvel {

inline constexpr int error_invalid = 22;  // EINVAL: a null pointer
inline constexpr int error_range = 34;    // ERANGE: count above dest_size

// memcpy_s copies count bytes from src to dest and returns 0. A count of 0
// succeeds and touches nothing. A null pointer gives 22, a count above
// dest_size gives 34; in both cases the first dest_size bytes of a non-null
// dest are cleared first.
int memcpy_s(void* dest, std::size_t dest_size, const void* src, std::size_t count);

}  // namespace corvel
