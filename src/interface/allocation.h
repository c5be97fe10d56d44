// Heap memory of the two pipelines: every buffer they take comes from
// allocate(), so that tests can make a chosen allocation fail. Internal: none
// of this is exported from the library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvel {

// allocate returns size bytes from the C heap (released with std::free), or
// null. A request for 0 bytes succeeds with a non-null pointer.
void* allocate(std::size_t size);

// A working buffer of one call: released on every path out of the call, and
// cleared first, since it may have held plaintext.
class working_buffer {
public:
    explicit working_buffer(std::size_t size)
        : data_(static_cast<std::uint8_t*>(allocate(size))), size_(size) {}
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

// Test hooks. They are reachable only from code that links the pipelines
// statically; the library exports none of them.
namespace allocation_faults {

// fail_nth(n): the n-th allocate() call from now returns null (1: the next
// one); 0 lets every call succeed again.
void fail_nth(unsigned n);

// fail_above(limit): every allocate() call for more than limit bytes returns
// null; SIZE_MAX lifts the limit.
void fail_above(std::size_t limit);

// observe_release(fn): fn sees each working buffer just before it goes back
// to the heap; null stops it.
using release_observer = void (*)(const std::uint8_t* data, std::size_t size);
void observe_release(release_observer fn);

}  // namespace allocation_faults

}  // namespace corvel
