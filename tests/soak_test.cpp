// A million seal/open/FreeDLL cycles through the exports of the built shared
// library, as a long-running host makes them: resident memory after the
// first 100,000 cycles and at the end may differ by at most 1 MiB.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "library_binding.h"
#include "support/vectors.h"

namespace corvel {
namespace {

constexpr long cycles = 1'000'000;
constexpr long settled_after = 100'000;
constexpr long allowed_growth_kib = 1024;

// resident_kib reads VmRSS from /proc/self/status; -1 when it cannot.
long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

TEST(Soak, AMillionCyclesKeepResidentMemoryFlat) {
    const library_binding lib(test::library_path());
    ASSERT_TRUE(lib.loaded()) << lib.error();
    ASSERT_TRUE(lib.bound());
    const auto zr_encrypt = lib.zr_encrypt;
    const auto zr_decrypt = lib.zr_decrypt;
    const auto free_dll = lib.free_dll;

    std::string text(100, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char>(' ' + i % 95);
    }
    const std::size_t sealed_size = 4 * ((text.size() + 16 + 2) / 3);
    char sealed_copy[256];

    long settled = -1;
    for (long i = 1; i <= cycles; ++i) {
        const char* sealed = zr_encrypt(text.c_str());
        if (sealed == nullptr || std::strlen(sealed) != sealed_size) {
            FAIL() << "cycle " << i << ": zr_encrypt gave no sealed text of the right size";
        }
        std::memcpy(sealed_copy, sealed, sealed_size + 1);
        free_dll();
        const char* opened = zr_decrypt(sealed_copy, static_cast<std::int32_t>(text.size()));
        if (opened == nullptr || std::memcmp(opened, text.c_str(), text.size() + 1) != 0) {
            FAIL() << "cycle " << i << ": zr_decrypt did not give the text back";
        }
        free_dll();
        if (i == settled_after) {
            settled = resident_kib();
        }
    }
    const long end = resident_kib();
    ASSERT_GT(settled, 0) << "VmRSS not found in /proc/self/status";
    std::printf("resident memory: %ld KiB after %ld cycles, %ld KiB after %ld\n", settled,
                settled_after, end, cycles);
    EXPECT_LE(std::labs(end - settled), allowed_growth_kib);
}

}  // namespace
}  // namespace corvel
