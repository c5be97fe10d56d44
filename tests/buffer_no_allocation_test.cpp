// The buffer interface allocates nothing: the C heap's entry points are
// interposed in this executable, for the library too, and count the calls
// made by the thread that is being watched. zr_encrypt, which takes its
// result from the heap, is the control that shows the count sees the
// library. Linux (glibc) and builds without sanitizers only.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "corvel.h"

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* data, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

thread_local bool watched = false;
thread_local std::size_t allocations = 0;

void note() {
    if (watched) {
        ++allocations;
    }
}

}  // namespace

// operator new and every other allocation of the C++ library end here.
extern "C" void* malloc(std::size_t size) {
    note();
    return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t count, std::size_t size) {
    note();
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* data, std::size_t size) {
    note();
    return __libc_realloc(data, size);
}
extern "C" void* memalign(std::size_t alignment, std::size_t size) {
    note();
    return __libc_memalign(alignment, size);
}
extern "C" void* aligned_alloc(std::size_t alignment, std::size_t size) {
    note();
    return __libc_memalign(alignment, size);
}
extern "C" int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    note();
    *out = __libc_memalign(alignment, size);
    return *out != nullptr ? 0 : 12;
}

namespace {

// allocations_of counts the heap calls that fn makes on this thread.
template <typename Fn>
std::size_t allocations_of(Fn fn) {
    allocations = 0;
    watched = true;
    fn();
    watched = false;
    return allocations;
}

TEST(BufferNoAllocation, TheControlIsSeen) {
    EXPECT_GE(allocations_of([] { zr_encrypt("a result from the heap"); }), 1u);
    FreeDLL();
}

TEST(BufferNoAllocation, NoCallAllocates) {
    const std::string text(std::string("binary\0text", 11) + std::string(5000, 'q'));
    std::vector<char> sealed(zr_sealed_size(text.size()));
    std::vector<char> opened(text.size());
    std::string changed;
    std::size_t written = 0;
    int statuses[8] = {};
    const std::size_t count = allocations_of([&] {
        statuses[0] = zr_seal_to(text.data(), text.size(), sealed.data(), sealed.size(), &written);
        const std::size_t length = written;
        statuses[2] = zr_open_to(sealed.data(), length - 4, opened.data(), opened.size(), &written);
        statuses[3] = zr_open_to(sealed.data(), length, opened.data(), 10, &written);
        statuses[1] = zr_open_to(sealed.data(), length, opened.data(), opened.size(), &written);
        statuses[4] = zr_seal_to(text.data(), text.size(), sealed.data(), 10, &written);
        statuses[5] = zr_seal_to(text.data(), std::size_t{1} << 29, sealed.data(), 10, &written);
        statuses[6] = zr_open_to(nullptr, 10, opened.data(), 10, &written);
        statuses[7] = zr_opened_size(sealed.data(), length) == text.size() ? 0 : -1;
        for (int s = 0; s < 5; ++s) {
            statuses[7] += zr_status_text(s)[0] != '\0' ? 0 : -1;
        }
        statuses[7] += zr_sealed_size(3) == 28 + 1 ? 0 : -1;
    });
    EXPECT_EQ(count, 0u);
    const int expected[8] = {ZR_OK,
                             ZR_OK,
                             ZR_NOT_OPENED,
                             ZR_BUFFER_TOO_SMALL,
                             ZR_BUFFER_TOO_SMALL,
                             ZR_TOO_LONG,
                             ZR_BAD_ARGUMENT,
                             0};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(statuses[i], expected[i]) << "call " << i;
    }
    EXPECT_TRUE(std::string(opened.data(), opened.size()) == text);
}

// A plaintext above 2^29 - 1 bytes is refused, one of 2^29 - 1 bytes sized,
// both before anything is written: the text is 716 million characters.
TEST(BufferNoAllocation, TheLongestTexts) {
    const std::size_t longest = (std::size_t{1} << 29) - 1;
    const std::string sealed((longest + 1 + 16) / 3 * 4, 'A');
    // 2^29 + 15 bytes: 3q + 2, from 4q + 3 characters.
    const std::size_t just_fits = (longest + 16) / 3 * 4 + 3;
    ASSERT_EQ(zr_opened_size(sealed.data(), just_fits), longest);
    ASSERT_EQ(zr_opened_size(sealed.data(), sealed.size()), longest + 1);
    char out[8] = {};
    std::size_t written = 0;
    int too_long = 0, too_small = 0;
    EXPECT_EQ(allocations_of([&] {
                  too_long = zr_open_to(sealed.data(), sealed.size(), out, sizeof out, &written);
                  too_small = zr_open_to(sealed.data(), just_fits, out, sizeof out, &written);
              }),
              0u);
    EXPECT_EQ(too_long, ZR_TOO_LONG);
    EXPECT_EQ(too_small, ZR_BUFFER_TOO_SMALL);
    EXPECT_EQ(written, longest);
    EXPECT_EQ(std::string(out, sizeof out), std::string(sizeof out, '\0'));
}

}  // namespace
