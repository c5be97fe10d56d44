// Checked copy between buffers, with the C library's error numbers.
#pragma once

#include <cstddef>
#include <cstring>

namespace corvel {

inline constexpr int error_invalid = 22;  // EINVAL: a null pointer
inline constexpr int error_range = 34;    // ERANGE: count above dest_size

// memcpy_s copies count bytes from src to dest and returns 0. A count of 0
// succeeds and touches nothing. A null pointer gives 22, a count above
// dest_size gives 34; in both cases the first dest_size bytes of a non-null
// dest are cleared first. It is inline so that a copy of a block of known
// size, the engine's usual one, compiles to a load and a store.
inline int memcpy_s(void* dest, std::size_t dest_size, const void* src, std::size_t count) {
    if (count == 0) {
        return 0;
    }
    if (dest != nullptr && src != nullptr && count <= dest_size) {
        std::memcpy(dest, src, count);
        return 0;
    }
    if (dest != nullptr) {
        std::memset(dest, 0, dest_size);
    }
    return (dest == nullptr || src == nullptr) ? error_invalid : error_range;
}

}  // namespace corvel
