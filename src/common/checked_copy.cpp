/*
 * Copies all count bytes or none: a count that does not fit is refused, not truncated.
 */
#include "common/checked_copy.h"

#include <cstring>

namespace corvel {

int memcpy_s(void* dest, std::size_t dest_size, const void* src, std::size_t count) {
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
    // A null pointer outranks the size error: null src, count 9 and dest_size 8 give 22.
    return (dest == nullptr || src == nullptr) ? error_invalid : error_range;
}

}  // namespace corvel
