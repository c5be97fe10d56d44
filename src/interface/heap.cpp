// The plain C heap behind heap.h, as the library links it.
#include "interface/heap.h"

#include <cstdlib>
#include <cstring>

namespace corvel {

// malloc(0) and calloc(0, 1) may return null, which would read as a failure.
void* heap_allocate(std::size_t size) {
    return std::malloc(size != 0 ? size : 1);
}

// glibc's calloc never takes a block from the per-thread cache and, for a
// kilobyte or more, first merges the freed small blocks: for the 1024-byte
// result of a short text that costs more than clearing it. A large buffer
// still comes from calloc, whose fresh pages are zero without being touched.
void* heap_allocate_zeroed(std::size_t size) {
    constexpr std::size_t cleared_here_up_to = 4096;
    if (size > cleared_here_up_to) {
        return std::calloc(size, 1);
    }
    void* data = std::malloc(size != 0 ? size : 1);
#if defined(__GNUC__) || defined(__clang__)
    // Hides where data came from, or GCC turns malloc and memset back into
    // calloc; and hides the size's bound, or GCC clears inline with rep stos,
    // slower than the C library's memset (bench/README.md).
    __asm__("" : "+r"(data), "+r"(size));
#endif
    if (data != nullptr) {
        std::memset(data, 0, size != 0 ? size : 1);
    }
    return data;
}

void heap_release(void* data, std::size_t) noexcept {
    std::free(data);
}

}  // namespace corvel
