#include "support/fault_heap.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "interface/heap.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace corvel {
namespace {

// Allocations to go before the one that fails or throws; 0: none.
unsigned fail_countdown = 0;
unsigned throw_countdown = 0;
std::size_t size_limit = SIZE_MAX;
bool read_only_pages = false;
bool throwing_new = false;
test::allocation_faults::release_observer release_hook = nullptr;

// The one read-only buffer handed out, which goes back to the system rather
// than to the C heap.
void* mapped_data = nullptr;
std::size_t mapped_size = 0;

// refused counts one allocation and tells whether it fails.
bool refused(std::size_t size) {
    if (throw_countdown != 0 && --throw_countdown == 0) {
        throw std::bad_alloc();
    }
    if (fail_countdown != 0 && --fail_countdown == 0) {
        return true;
    }
    return size > size_limit;
}

void* map_read_only(std::size_t size) {
    if (mapped_data != nullptr) {
        return nullptr;  // one at a time is all the tests need
    }
#if defined(_WIN32)
    void* p = VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READONLY);
#else
    void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    p = p != MAP_FAILED ? p : nullptr;
#endif
    mapped_data = p;
    mapped_size = size;
    return p;
}

}  // namespace

void* heap_allocate(std::size_t size) {
    if (refused(size)) {
        return nullptr;
    }
    size = size != 0 ? size : 1;
    void* data = std::malloc(size);
    if (data != nullptr) {
        std::memset(data, test::allocation_faults::fill_byte, size);
    }
    return data;
}

void* heap_allocate_zeroed(std::size_t size) {
    if (refused(size)) {
        return nullptr;
    }
    size = size != 0 ? size : 1;
    return read_only_pages ? map_read_only(size) : std::calloc(size, 1);
}

void heap_release(void* data, std::size_t size) noexcept {
    if (release_hook != nullptr) {
        release_hook(static_cast<const std::uint8_t*>(data), size);
    }
    if (data != nullptr && data == mapped_data) {
#if defined(_WIN32)
        VirtualFree(data, 0, MEM_RELEASE);
#else
        munmap(data, mapped_size);
#endif
        mapped_data = nullptr;
        return;
    }
    std::free(data);
}

namespace test::allocation_faults {

void fail_nth(unsigned n) {
    fail_countdown = n;
}
void throw_nth(unsigned n) {
    throw_countdown = n;
}
void fail_above(std::size_t limit) {
    size_limit = limit;
}
void zeroed_read_only(bool on) {
    read_only_pages = on;
}
void observe_release(release_observer fn) {
    release_hook = fn;
}
void new_throws(bool on) {
    throwing_new = on;
}
void reset() {
    throwing_new = false;
    fail_countdown = 0;
    throw_countdown = 0;
    size_limit = SIZE_MAX;
    read_only_pages = false;
    release_hook = nullptr;
}

}  // namespace test::allocation_faults
}  // namespace corvel

// Replaced here, apart from the tests, so that no caller sees new and the
// free behind delete together.
void* operator new(std::size_t size) {
    if (corvel::throwing_new) {
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size != 0 ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
