#include "interface/result_slot.h"

#include <cstring>

#include "common/secure_clear.h"
#include "interface/heap.h"

namespace corvel {

namespace {

// The buffer last handed out, or null; its size; and how many bytes from its
// start have held a plaintext or a sealed text, which must be cleared
// before it is released (the bytes after them hold the allocator's zeros,
// or past a sealed text's NUL whatever the heap held before).
char* g_result = nullptr;
std::size_t g_result_size = 0;
std::size_t g_result_written = 0;

void store_result(char* buffer, std::size_t size) {
    g_result = buffer;
    g_result_size = buffer != nullptr ? size : 0;
    g_result_written = 0;
}

}  // namespace

result_writer::result_writer(std::size_t size, start how)
    : buffer_(static_cast<char*>(how == start::zeroed ? heap_allocate_zeroed(size)
                                                      : heap_allocate(size))),
      size_(size),
      how_(how) {
    store_result(buffer_, size);
    if (buffer_ != nullptr && how == start::unfilled) {
        buffer_[0] = '\0';
    }
}

result_writer::~result_writer() {
    if (!done_) {
        empty();
    }
}

char* result_writer::write(std::size_t n) {
    // Only the slot's own buffer: a later call may have displaced it.
    if (buffer_ != nullptr && buffer_ == g_result) {
        g_result_written = n < size_ ? n : size_;
    }
    return buffer_;
}

char* result_writer::finish() {
    done_ = true;
    return buffer_;
}

char* result_writer::empty() {
    done_ = true;
    if (buffer_ == nullptr) {
        return nullptr;
    }
    // A buffer that started zeroed holds other bytes only where it was
    // written; one that started unfilled anywhere past byte 0.
    const bool ours = buffer_ == g_result;
    const std::size_t dirty = how_ == start::unfilled ? size_ : (ours ? g_result_written : size_);
    std::memset(buffer_, 0, dirty);
    if (ours) {
        g_result_written = 0;
    }
    return buffer_;
}

void free_result() noexcept {
    if (g_result == nullptr) {
        return;
    }
    // Only the bytes written are cleared: clearing the rest would cost a
    // short sealed text as much as a long one, and would bring in every page
    // of a large buffer that did not open.
    secure_clear(g_result, g_result_written);
    heap_release(g_result, g_result_size);
    store_result(nullptr, 0);
}

slot_contents peek_result_slot() {
    return {g_result, g_result_size};
}

}  // namespace corvel
