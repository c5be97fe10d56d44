// The buffer interface from 16 threads at once, beside a thread that seals
// and opens through zr_encrypt and zr_decrypt: every thread's results equal
// those of one thread, byte for byte. The tsan preset runs it under
// ThreadSanitizer, which also fails it for any data race in the library.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "corvel.h"

namespace {

struct sample {
    std::string text, sealed;
};

std::string seal(const std::string& text) {
    std::string out(zr_sealed_size(text.size()), '\0');
    std::size_t written = 0;
    if (zr_seal_to(text.data(), text.size(), out.data(), out.size(), &written) != ZR_OK) {
        return "(failed)";
    }
    out.resize(written);
    return out;
}

std::string open(const std::string& sealed, int& status) {
    std::string out(zr_opened_size(sealed.data(), sealed.size()), '\0');
    std::size_t written = 0;
    status = zr_open_to(sealed.data(), sealed.size(), out.data(), out.size(), &written);
    out.resize(written);
    return out;
}

// Texts of the lengths around the engines' batch edges, binary, with zero
// bytes; and one sealed text changed, which must not open in any thread.
std::vector<sample> samples() {
    std::mt19937 rng(16);
    std::vector<sample> all;
    for (const std::size_t n : {0u, 1u, 15u, 16u, 17u, 63u, 64u, 65u, 255u, 256u, 749u, 750u, 1000u,
                                4096u, 4097u, 20000u}) {
        std::string text(n, '\0');
        for (auto& c : text) {
            c = static_cast<char>(rng() % 4 == 0 ? 0 : rng());
        }
        all.push_back({text, seal(text)});
    }
    return all;
}

TEST(BufferThreads, SixteenThreadsGiveTheResultsOfOne) {
    const std::vector<sample> expected = samples();
    std::string changed = expected[8].sealed;
    changed[5] = changed[5] == 'A' ? 'B' : 'A';
    constexpr int threads = 16;
    constexpr int rounds = 20;
    std::atomic<int> mismatches{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            while (!go.load()) {
                std::this_thread::yield();
            }
            for (int r = 0; r < rounds; ++r) {
                for (std::size_t i = 0; i < expected.size(); ++i) {
                    const sample& s = expected[(i + static_cast<std::size_t>(t)) % expected.size()];
                    int status = -1;
                    if (seal(s.text) != s.sealed || open(s.sealed, status) != s.text ||
                        status != ZR_OK) {
                        ++mismatches;
                    }
                    if (!open(changed, status).empty() || status != ZR_NOT_OPENED) {
                        ++mismatches;
                    }
                }
            }
        });
    }
    // The result-slot exports beside them, one caller at a time as their
    // protocol asks.
    std::thread classic([&] {
        while (!go.load()) {
            std::this_thread::yield();
        }
        for (int r = 0; r < rounds * 4; ++r) {
            const char* sealed = zr_encrypt("a text of the result slot");
            const std::string copy = sealed != nullptr ? sealed : "";
            FreeDLL();
            const char* opened = zr_decrypt(copy.c_str(), 25);
            if (opened == nullptr || std::string(opened) != "a text of the result slot") {
                ++mismatches;
            }
            FreeDLL();
        }
    });
    go = true;
    for (auto& thread : pool) {
        thread.join();
    }
    classic.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
