// The plain C heap behind heap.h, as the library links it.
#include "interface/heap.h"

#include <cstdlib>

namespace corvel {

// malloc(0) and calloc(0, 1) may return null, which would read as a failure.
void* heap_allocate(std::size_t size) {
    return std::malloc(size != 0 ? size : 1);
}

void* heap_allocate_zeroed(std::size_t size) {
    return std::calloc(size != 0 ? size : 1, 1);
}

void heap_release(void* data, std::size_t) noexcept {
    std::free(data);
}

}  // namespace corvel
