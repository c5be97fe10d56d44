#include "interface/allocation.h"

#include <cstdint>
#include <cstdlib>

#include "common/secure_clear.h"

namespace corvel {
namespace {

// Calls to go before the one that fails; 0: none fails.
unsigned fail_countdown = 0;
std::size_t size_limit = SIZE_MAX;
allocation_faults::release_observer release_hook = nullptr;

}  // namespace

void* allocate(std::size_t size) {
    if (fail_countdown != 0 && --fail_countdown == 0) {
        return nullptr;
    }
    if (size > size_limit) {
        return nullptr;
    }
    // malloc(0) may return null, which would read as a failure.
    return std::malloc(size != 0 ? size : 1);
}

working_buffer::~working_buffer() {
    if (data_ == nullptr) {
        return;
    }
    secure_clear(data_, size_);
    if (release_hook != nullptr) {
        release_hook(data_, size_);
    }
    std::free(data_);
}

namespace allocation_faults {

void fail_nth(unsigned n) {
    fail_countdown = n;
}
void fail_above(std::size_t limit) {
    size_limit = limit;
}
void observe_release(release_observer fn) {
    release_hook = fn;
}

}  // namespace allocation_faults

}  // namespace corvel
