/*
 * Wipes a working buffer over its full size, then releases it.
 */
#include "common/secure_clear.h"
#include "interface/heap.h"

namespace corvel {

working_buffer::~working_buffer() {
    if (data_ == nullptr) {
        return;
    }
    // Clearing comes first, as released memory may no longer be touched.
    secure_clear(data_, size_);
    heap_release(data_, size_);
}

}  // namespace corvel
