// Checked copy between buffers, with the C library's error numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace corvel {

inline constexpr int error_invalid = 22;    // EINVAL: a null pointer
inline constexpr int error_range = 34;      // ERANGE: count above dest_size
inline constexpr int fill_cut_short = 162;  // checked_fill: count above dest_size

// The largest destination checked_fill serves.
inline constexpr std::uint64_t fill_size_limit = 0x7FFFFFFF;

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

// checked_fill writes count bytes of the low byte of value to dest and
// returns 0, when dest is non-null, count <= dest_size and dest_size is at
// most fill_size_limit. Otherwise, tested in this order: dest_size 0 or above
// the limit gives 34 and writes nothing; a null dest gives 22; a count above
// dest_size fills all dest_size bytes and gives 162.
inline int checked_fill(void* dest, std::uint64_t dest_size, int value, std::uint64_t count) {
    if (dest != nullptr && count <= dest_size && dest_size <= fill_size_limit) {
        std::memset(dest, value & 0xFF, static_cast<std::size_t>(count));
        return 0;
    }
    if (dest_size == 0 || dest_size > fill_size_limit) {
        return error_range;
    }
    if (dest == nullptr) {
        return error_invalid;
    }
    std::memset(dest, value & 0xFF, static_cast<std::size_t>(dest_size));
    return fill_cut_short;
}

}  // namespace corvel
