#include "interface/result_slot.h"

#include <cstring>

#include "common/secure_clear.h"
#include "interface/heap.h"

namespace corvel {

char* g_result = nullptr;
std::size_t g_result_size = 0;

namespace {

// How many bytes from the start of the slot's buffer have held a plaintext
// or a sealed text, and so must be cleared before it is released; the bytes
// after them still hold the allocator's zeros.
std::size_t g_result_written = 0;

void store_result(char* buffer, std::size_t size) {
    g_result = buffer;
    g_result_size = buffer != nullptr ? size : 0;
    g_result_written = 0;
}

}  // namespace

char* take_result(std::size_t size) {
    char* result = static_cast<char*>(heap_allocate_zeroed(size));
    store_result(result, size);
    return result;
}

char* take_unfilled_result(std::size_t size) {
    char* result = static_cast<char*>(heap_allocate(size));
    store_result(result, size);
    if (result != nullptr) {
        result[0] = '\0';
    }
    return result;
}

void empty_result() {
    if (g_result != nullptr) {
        std::memset(g_result, 0, g_result_size);
    }
}

void result_written(std::size_t size) {
    g_result_written = size < g_result_size ? size : g_result_size;
}

void free_result() noexcept {
    if (g_result == nullptr) {
        return;
    }
    // A plaintext or a sealed text must not linger in freed memory. Only the
    // bytes written are cleared: the rest of the buffer holds the allocator's
    // zeros or, past a sealed text's NUL, whatever the heap held before, and
    // clearing it would cost a sealed text of 16 bytes as much as one of 749,
    // and would bring in every page of a buffer that did not open with a
    // large length, far more than the host ever read.
    secure_clear(g_result, g_result_written);
    heap_release(g_result, g_result_size);
    store_result(nullptr, 0);
}

}  // namespace corvel
