#include "interface/result_slot.h"

#include "common/secure_clear.h"
#include "interface/heap.h"

namespace corvel {

char* g_result = nullptr;
std::size_t g_result_size = 0;

namespace {

// Whether the slot's buffer has held a plaintext or a sealed text, and so
// must be cleared before it is released.
bool g_result_written = false;

void store_result(char* buffer, std::size_t size) {
    g_result = buffer;
    g_result_size = buffer != nullptr ? size : 0;
    g_result_written = false;
}

}  // namespace

char* take_result(std::size_t size) {
    char* result = static_cast<char*>(heap_allocate_zeroed(size));
    store_result(result, size);
    return result;
}

void result_written() {
    g_result_written = true;
}

void free_result() noexcept {
    if (g_result == nullptr) {
        return;
    }
    // A plaintext or a sealed text must not linger in freed memory. A buffer
    // that was never written holds only the allocator's zeros: clearing it
    // would bring in every page of it, which for a text that did not open
    // with a large length is far more than the host ever read.
    if (g_result_written) {
        secure_clear(g_result, g_result_size);
    }
    heap_release(g_result, g_result_size);
    store_result(nullptr, 0);
}

}  // namespace corvel
