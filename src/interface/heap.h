// Heap memory of the two pipelines and the result slot. These functions are a
// link-time seam: the library links the plain C heap (heap.cpp), the envelope
// tests link one that makes chosen allocations fail. Internal: none of this is
// exported from the library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvel {

// heap_allocate returns size bytes from the C heap, or null. A request for 0
// bytes succeeds with a non-null pointer.
void* heap_allocate(std::size_t size);

// heap_allocate_zeroed does the same with every byte zero. The allocator
// hands out fresh pages for a large request, which cost nothing until they
// are read.
void* heap_allocate_zeroed(std::size_t size);

// heap_release gives back a buffer of size bytes from either of them.
void heap_release(void* data, std::size_t size) noexcept;

// A working buffer of one call: released on every path out of the call, and
// cleared first, since it may have held plaintext.
class working_buffer {
public:
    explicit working_buffer(std::size_t size)
        : data_(static_cast<std::uint8_t*>(heap_allocate(size))), size_(size) {}
    ~working_buffer();
    working_buffer(const working_buffer&) = delete;
    working_buffer& operator=(const working_buffer&) = delete;

    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    std::uint8_t* data_;
    std::size_t size_;
};

}  // namespace corvel
