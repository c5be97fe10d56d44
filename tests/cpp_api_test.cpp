// The C++ API of include/corvel.hpp over the library: what it returns for a
// text that opens, one that does not, one the C interface cannot carry and a
// failing call, and that its lock keeps callers on several threads apart
// (this suite also runs under ThreadSanitizer, preset tsan).
#include "corvel.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/agent_log.h"
#include "support/scratch_directory.h"

namespace {

using corvel::test::agent_log_messages;
using corvel::test::scratch_directory_test;

class cpp_api_test : public scratch_directory_test {};

// c_seal seals through the C protocol itself, for comparison.
std::string c_seal(const std::string& text) {
    // One lock spans the call, the copy and FreeDLL(), since the result belongs to the library and
    // another thread's call in between could disturb it.
    const std::lock_guard<std::mutex> lock(corvel::call_mutex());
    const char* result = zr_encrypt(text.c_str());
    // Copied before FreeDLL(), after which the pointer must not be read. A null result becomes an
    // empty string, which then fails the comparison with corvel::seal.
    std::string sealed = result != nullptr ? result : "";
    FreeDLL();
    return sealed;
}

// Gives the 255 byte values 1 to 255. Zero is left out because a C string ends there.
std::string all_nonzero_bytes() {
    std::string text;
    for (int c = 1; c < 256; ++c) {
        text.push_back(static_cast<char>(c));
    }
    return text;
}

TEST_F(cpp_api_test, TextsOpenWithTheirLengthOnly) {
    // Lengths 15, 16 and 17 straddle a 16-byte block. The "gr..." literal is split before its "e",
    // which would otherwise be read as one more hex digit of \x9f.
    const std::vector<std::string> texts = {"a",
                                            "attack at dawn",
                                            "gr\xc3\xbc\xc3\x9f"
                                            "e, \xe6\x9d\xb1\xe4\xba\xac",
                                            std::string(15, 'x'),
                                            std::string(16, 'y'),
                                            std::string(17, 'z'),
                                            all_nonzero_bytes(),
                                            std::string(70000, 'q')};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.size());
        const std::string sealed = corvel::seal(text);
        // Holds only while sealing is deterministic: the same text is sealed twice, once through
        // each interface.
        EXPECT_EQ(sealed, c_seal(text));
        // Four characters for each three bytes begun, over the text plus 16 bytes: 1 byte gives 4
        // * (19 / 3) = 24. Lengths 15, 16 and 17 all give 44, so the sealed size alone does not
        // tell the text's length.
        EXPECT_EQ(sealed.size(), 4 * ((text.size() + 16 + 2) / 3));
        EXPECT_EQ(corvel::open(sealed, text.size()), std::optional<std::string>(text));
        // A wrong length is an ordinary "does not open": an empty optional, with no exception and,
        // as checked below, no log message.
        EXPECT_EQ(corvel::open(sealed, text.size() + 1), std::nullopt);
        EXPECT_EQ(corvel::open(sealed, text.size() - 1), std::nullopt);
    }
    EXPECT_EQ(corvel::open(corvel::seal("abc"), 0), std::nullopt);
    EXPECT_TRUE(agent_log_messages().empty());
}

TEST_F(cpp_api_test, ChangedSealedTextDoesNotOpen) {
    const std::string text = "a text that is changed after sealing";
    std::string sealed = corvel::seal(text);
    // The 36-byte text seals to 72 characters, so these are positions 0, 36 and 66. The last one
    // stays clear of the final group of four, which carries just one byte and padding.
    for (const std::size_t at : {std::size_t{0}, sealed.size() / 2, sealed.size() - 6}) {
        std::string changed = sealed;
        // Swapping between 'A' and 'B' guarantees a different character that is still valid in the
        // encoding.
        changed[at] = changed[at] == 'A' ? 'B' : 'A';
        EXPECT_EQ(corvel::open(changed, text.size()), std::nullopt) << at;
    }
    // Dropping one whole group leaves 68 characters, still a multiple of four, so the text is
    // shorter but not cut inside a group.
    EXPECT_EQ(corvel::open(sealed.substr(0, sealed.size() - 4), text.size()), std::nullopt);
    EXPECT_TRUE(agent_log_messages().empty());
}

TEST_F(cpp_api_test, ArgumentsTheCInterfaceCannotCarryAreRefused) {
    const std::string sealed = corvel::seal("abc");
    // The explicit size keeps the bytes after the NUL; built from the literal alone, the string
    // would be "ab".
    const std::string with_nul("ab\0c", 4);
    struct refused_case {
        const char* name;
        // A plain function pointer, so the lambdas below can capture nothing and get both strings
        // as parameters.
        void (*call)(const std::string& sealed, const std::string& with_nul);
        const char* message;
    };
    const refused_case cases[] = {
        {"seal, NUL inside", [](const std::string&, const std::string& t) { corvel::seal(t); },
         "the text to seal holds a NUL byte"},
        {"seal, empty", [](const std::string&, const std::string&) { corvel::seal(""); },
         "the text to seal is empty"},
        {"open, NUL inside",
         [](const std::string& s, const std::string&) {
             // Everything before the NUL is a valid sealed text of length 3, so a C string cut
             // there would open as if nothing followed.
             corvel::open(s + std::string(1, '\0') + "AAAA", 3);
         },
         "the sealed text holds a NUL byte"},
        {"open, length past 2^31 - 1",
         [](const std::string& s, const std::string&) { corvel::open(s, corvel::max_length + 1); },
         "a length above 2^31 - 1"},
    };
    for (const refused_case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.call(sealed, with_nul);
            ADD_FAILURE() << "not refused";
        } catch (const std::invalid_argument& e) {
            // Matches part of the message, leaving any prefix free. An exception of another type
            // leaves the loop and fails the test.
            EXPECT_NE(std::strstr(e.what(), c.message), nullptr) << e.what();
        }
    }
    EXPECT_TRUE(agent_log_messages().empty());
}

TEST_F(cpp_api_test, FailedCallThrowsWithTheLoggedMessage) {
    // A sealed text that decodes to nothing fails in the library.
    try {
        corvel::open("%%%%", 4);
        ADD_FAILURE() << "no error";
    } catch (const corvel::error& e) {
        EXPECT_STREQ(e.what(),
                     "corvel: opening failed: decrypt input empty! (logged in AgentLog.log)");
    }
    // A log that cannot be read (here a directory) gives the step alone.
    std::filesystem::remove("AgentLog.log");
    // The earlier failure left a log file under this name, which has to be gone before a directory
    // can take it.
    std::filesystem::create_directory("AgentLog.log");
    try {
        corvel::open("%%%%", 4);
        ADD_FAILURE() << "no error";
    } catch (const corvel::error& e) {
        EXPECT_STREQ(e.what(), "corvel: opening failed; see AgentLog.log");
    }
    // The lock was released and the slot freed on the way out.
    EXPECT_EQ(corvel::open(corvel::seal("after"), 5), std::optional<std::string>("after"));
}

TEST_F(cpp_api_test, ThreadsShareTheLibrary) {
    constexpr int thread_count = 8;
    constexpr int rounds = 150;
    // Sized before any thread starts, so the references to its elements stay valid, and each
    // thread writes to its own element only.
    std::vector<std::string> faults(thread_count);
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([t, &faults] {
            std::string& fault = faults[static_cast<std::size_t>(t)];
            // Stops at the first fault, so a later round cannot overwrite it. The texts run from
            // 15 to 56 bytes.
            for (int i = 0; i < rounds && fault.empty(); ++i) {
                // Texts of several block counts, so that calls differ in length.
                const std::string text =
                    "thread " + std::to_string(t) + " text " + std::to_string(i) +
                    std::string(static_cast<std::size_t>((t * 7 + i) % 40), '.');
                try {
                    const std::string sealed = corvel::seal(text);
                    // An empty optional also compares unequal to the text, so this catches both a
                    // refusal and a wrong result.
                    if (corvel::open(sealed, text.size()) != text) {
                        fault = "did not open: " + text;
                    } else if (corvel::open(sealed, text.size() + 1).has_value()) {
                        fault = "opened with the wrong length: " + text;
                    } else if (i % 10 == 0) {
                        // Rounds 0, 10, ... 140 make a failing call, which should throw past the
                        // next line; the handler accepts the error on those rounds alone. Failures
                        // are thus mixed with other threads' successful calls.
                        corvel::open("%%%%", 4);
                        fault = "a failing call did not throw";
                    }
                } catch (const corvel::error&) {
                    if (i % 10 != 0) {
                        fault = "failed: " + text;
                    }
                } catch (const std::exception& e) {
                    // Kept as a fault because an exception leaving a thread's function would end
                    // the whole process.
                    fault = e.what();
                }
            }
        });
    }
    // Joining first makes the threads' writes to faults visible here without a data race.
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < thread_count; ++t) {
        EXPECT_EQ(faults[static_cast<std::size_t>(t)], "") << "thread " << t;
    }
}

}  // namespace
