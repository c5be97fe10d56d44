// The C++ API of include/corvel.hpp over the library: texts of any bytes
// seal and open back whole (the shared table of the bindings, zero bytes
// among them); texts that do not open are std::nullopt; the sealed text
// equals zr_encrypt's; callers on many threads at once need no lock (this
// suite also runs under ThreadSanitizer, preset tsan); nothing is logged.
#include "corvel.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/agent_log.h"
#include "support/binding_texts.h"
#include "support/scratch_directory.h"

namespace {

using corvel::test::agent_log_messages;
using corvel::test::scratch_directory_test;

class cpp_api_test : public scratch_directory_test {};

const corvel::test::binding_texts& table() {
    static const corvel::test::binding_texts t =
        corvel::test::read_binding_texts(CORVEL_BINDING_TEXTS);
    return t;
}

// c_seal seals through the result-slot protocol itself, for comparison.
std::string c_seal(const std::string& text) {
    static std::mutex slot;
    const std::lock_guard<std::mutex> lock(slot);
    const char* result = zr_encrypt(text.c_str());
    std::string sealed = result != nullptr ? result : "";
    FreeDLL();
    return sealed;
}

TEST_F(cpp_api_test, TheSharedTableOpensBackWhole) {
    ASSERT_GE(table().texts.size(), 5u) << CORVEL_BINDING_TEXTS;
    ASSERT_GE(table().not_opened.size(), 5u);
    for (const std::string& text : table().texts) {
        SCOPED_TRACE(text.size());
        const std::string sealed = corvel::seal(text);
        EXPECT_EQ(sealed.size(), 4 * ((text.size() + 16 + 2) / 3));
        EXPECT_EQ(corvel::open(sealed), std::optional<std::string>(text));
        EXPECT_EQ(corvel::open(sealed, text.size()), std::optional<std::string>(text));
        EXPECT_EQ(corvel::open(sealed, text.size() + 1), std::nullopt);
        // Bytes in as a span give the same sealed text.
        EXPECT_EQ(corvel::seal(std::as_bytes(std::span<const char>(text.data(), text.size()))),
                  sealed);
    }
    for (const std::string& sealed : table().not_opened) {
        EXPECT_EQ(corvel::open(sealed), std::nullopt) << sealed;
    }
    EXPECT_TRUE(agent_log_messages().empty());
}

TEST_F(cpp_api_test, SealsAsTheResultSlotDoes) {
    for (const std::string& text : {std::string("a"), std::string("attack at dawn"),
                                    std::string(749, 'q'), std::string(70000, 'z')}) {
        EXPECT_EQ(corvel::seal(text), c_seal(text)) << text.size();
    }
    // A string literal is its characters, without the NUL.
    EXPECT_EQ(corvel::seal("abc"), c_seal("abc"));
}

TEST_F(cpp_api_test, ChangedSealedTextDoesNotOpen) {
    const std::string text = "a text that is changed after sealing";
    const std::string sealed = corvel::seal(text);
    for (const std::size_t at : {std::size_t{0}, sealed.size() / 2, sealed.size() - 6}) {
        std::string changed = sealed;
        changed[at] = changed[at] == 'A' ? 'B' : 'A';
        EXPECT_EQ(corvel::open(changed), std::nullopt) << at;
    }
    EXPECT_EQ(corvel::open(sealed.substr(0, sealed.size() - 4)), std::nullopt);
    EXPECT_TRUE(agent_log_messages().empty());
}

TEST_F(cpp_api_test, ThreadsCallAtOnce) {
    constexpr int thread_count = 8;
    constexpr int rounds = 150;
    std::vector<std::string> faults(thread_count);
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([t, &faults] {
            std::string& fault = faults[static_cast<std::size_t>(t)];
            for (int i = 0; i < rounds && fault.empty(); ++i) {
                // Texts of several block counts, with a zero byte.
                const std::string text =
                    "thread " + std::to_string(t) + std::string(1, '\0') + std::to_string(i) +
                    std::string(static_cast<std::size_t>((t * 7 + i) % 40), '.');
                try {
                    const std::string sealed = corvel::seal(text);
                    if (corvel::open(sealed) != text) {
                        fault = "did not open: " + text;
                    } else if (corvel::open("%%%%").has_value()) {
                        fault = "a text that does not open opened";
                    }
                } catch (const std::exception& e) {
                    fault = e.what();
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < thread_count; ++t) {
        EXPECT_EQ(faults[static_cast<std::size_t>(t)], "") << "thread " << t;
    }
}

}  // namespace
