// The exports and their pipelines linked statically over a heap that injects
// faults, so that the result slot and the allocations are in reach: every
// failure row with its log line and the slot it leaves, the result buffer
// sizes, texts beyond the engine's range, exceptions on the way, and the
// clearing of buffers that held texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "encoding/base64.h"
#include "interface/envelope.h"
#include "interface/result_slot.h"
#include "support/agent_log.h"
#include "support/fault_heap.h"
#include "support/kernel_suite.h"

// The library's exports, linked here with their exception guard.
extern "C" {
char* zr_encrypt(const char* text);
char* zr_decrypt(const char* sealed_text, std::int32_t length);
void FreeDLL(void);
}

namespace corvel {
namespace {

namespace faults = test::allocation_faults;
using messages = std::vector<std::string>;

// No allocation of the pipelines may exceed this in these tests: a buffer
// sized by a length that the sealed text cannot back fails, and shows.
constexpr std::size_t allocation_limit = std::size_t{1} << 20;

class EnvelopeTest : public ::testing::Test {
protected:
    void SetUp() override {
        FreeDLL();
        test::remove_agent_log();
        faults::reset();
        faults::fail_above(allocation_limit);
    }
    void TearDown() override {
        faults::reset();
        FreeDLL();
    }

    // sealed returns a copy of the sealed text of text and empties the slot.
    static std::string sealed(const char* text) {
        const char* result = zr_encrypt(text);
        std::string copy = result != nullptr ? result : "";
        FreeDLL();
        return copy;
    }
};

bool all_zero(const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] != 0) {
            return false;
        }
    }
    return true;
}

// holds_no_text: every byte is zero or still the heap's fill, so nothing
// that was written to the buffer is left in it.
bool holds_no_text(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] != 0 && data[i] != faults::fill_byte) {
            return false;
        }
    }
    return true;
}

// What a call leaves in the slot.
enum class slot_after {
    unchanged,  // still the earlier result
    emptied,    // null; the earlier result not released
    cleared,    // a new buffer of slot_size bytes, all zero
    result,     // the returned result, a buffer of slot_size bytes
};

enum class outcome { null, empty, text };

// One row of a failure table: the allocation made to fail, and what the call
// must give and leave.
struct failure_row {
    std::string name;
    unsigned fail_nth;  // 0: none
    messages log;
    outcome result;
    slot_after slot;
    std::size_t slot_size;  // for cleared and result
};

// run_row puts an earlier result into the slot, so that the row shows
// whether the call leaves it alone, empties the slot or replaces it; makes
// the row's allocation fail; calls; and checks the log, the result (text for
// outcome::text) and the slot.
template <typename Call>
void run_row(const failure_row& row, Call call, const std::string& text) {
    SCOPED_TRACE(row.name);
    char* earlier = zr_encrypt("an earlier result");
    ASSERT_NE(earlier, nullptr);
    const std::string earlier_text = earlier;
    test::remove_agent_log();

    faults::fail_nth(row.fail_nth);
    const char* out = call();
    faults::fail_nth(0);

    EXPECT_EQ(test::agent_log_messages(), row.log);
    switch (row.result) {
        case outcome::null:
            EXPECT_EQ(out, nullptr);
            break;
        case outcome::empty:
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(std::string(out), "");
            break;
        case outcome::text:
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(std::string(out), text);
            break;
    }
    switch (row.slot) {
        case slot_after::unchanged:
            EXPECT_EQ(peek_result_slot().buffer, earlier);
            break;
        case slot_after::emptied:
            EXPECT_EQ(peek_result_slot().buffer, nullptr);
            EXPECT_EQ(peek_result_slot().size, 0u);
            break;
        case slot_after::cleared:
            ASSERT_NE(peek_result_slot().buffer, nullptr);
            EXPECT_NE(peek_result_slot().buffer, earlier);
            EXPECT_EQ(peek_result_slot().size, row.slot_size);
            EXPECT_TRUE(all_zero(peek_result_slot().buffer, peek_result_slot().size));
            break;
        case slot_after::result:
            EXPECT_EQ(peek_result_slot().buffer, out);
            EXPECT_EQ(peek_result_slot().size, row.slot_size);
            break;
    }
    // The library never frees a buffer that a later call displaced from the
    // slot (the calling protocol keeps hosts from causing one); the row caused
    // it on purpose, so it releases the buffer itself, after checking that it
    // still reads.
    if (peek_result_slot().buffer != earlier) {
        EXPECT_EQ(std::string(earlier), earlier_text) << "a displaced buffer changed";
        std::free(earlier);
    }
    FreeDLL();
}

struct seal_case {
    const char* text;
    failure_row row;
};

TEST_F(EnvelopeTest, SealFailureTable) {
    const char* text = "attack at dawn";
    const std::string expected = sealed(text);
    ASSERT_EQ(expected.size(), 40u);
    using o = outcome;
    using slot = slot_after;
    const seal_case cases[] = {
        {"", {"empty text", 0, {}, o::null, slot::unchanged, 0}},
        {nullptr, {"null text", 0, {}, o::null, slot::unchanged, 0}},
        {text, {"result buffer", 1, {"out malloc fail!"}, o::null, slot::emptied, 0}},
        {text, {"ciphertext buffer", 2, {"output malloc fail!"}, o::null, slot::cleared, 1024}},
        {text, {"success", 0, {}, o::text, slot::result, 1024}},
    };
    for (const auto& c : cases) {
        run_row(
            c.row, [&c] { return zr_encrypt(c.text); }, expected);
    }
}

struct open_case {
    std::string sealed_text;
    bool null_sealed;
    std::int32_t length;
    failure_row row;
};

// flip changes one byte of the envelope behind sealed and seals it again.
std::string flip(const std::string& sealed, std::size_t offset) {
    std::string envelope = base64_decode(sealed);
    envelope.at(offset) = static_cast<char>(envelope[offset] ^ 0x01);
    return base64_encode(reinterpret_cast<const std::uint8_t*>(envelope.data()),
                         static_cast<std::uint32_t>(envelope.size()));
}

TEST_F(EnvelopeTest, OpenFailureTable) {
    const std::string text = "secret text!";  // 12 bytes: an envelope of 28, "==" padding
    const std::int32_t n = static_cast<std::int32_t>(text.size());
    const std::size_t slot_n = text.size() + 1;
    const std::string s = sealed(text.c_str());
    ASSERT_EQ(s.substr(s.size() - 2), "==");
    const std::string short_envelope = "QUJD";  // 3 bytes
    using o = outcome;
    const slot_after unchanged = slot_after::unchanged, emptied = slot_after::emptied,
                     cleared = slot_after::cleared, result = slot_after::result;
    const messages none, in_malloc{"in malloc fail!"}, input_empty{"decrypt input empty!"};

    const open_case cases[] = {
        // A negative length fails before anything is decoded.
        {s, false, -1, {"negative length", 0, in_malloc, o::null, unchanged, 0}},
        {s, false, INT32_MIN, {"most negative length", 0, in_malloc, o::null, unchanged, 0}},
        {"", false, -5, {"negative length, empty text", 0, in_malloc, o::null, unchanged, 0}},
        {"", true, -5, {"negative length, null text", 0, in_malloc, o::null, unchanged, 0}},
        {s, false, n, {"ciphertext buffer", 1, in_malloc, o::null, unchanged, 0}},
        // Envelopes that decode to nothing.
        {"", false, n, {"empty sealed text", 0, input_empty, o::null, unchanged, 0}},
        {"", true, n, {"null sealed text", 0, input_empty, o::null, unchanged, 0}},
        {"!" + s, false, n, {"foreign first character", 0, input_empty, o::null, unchanged, 0}},
        {"=" + s, false, n, {"padding first", 0, input_empty, o::null, unchanged, 0}},
        {"Q", false, n, {"one alphabet character", 0, input_empty, o::null, unchanged, 0}},
        {"Q==", false, 0, {"one character, then padding", 0, input_empty, o::null, unchanged, 0}},
        // Failures after the result buffer.
        {s, false, n, {"result buffer", 2, {"out malloc fail!"}, o::null, emptied, 0}},
        {s, false, n, {"plaintext buffer", 3, {"output malloc fail!"}, o::null, cleared, slot_n}},
        // Texts that do not open: an empty text in length + 1 zero bytes,
        // nothing logged.
        {s, false, n - 1, {"smaller length", 0, none, o::empty, cleared, slot_n - 1}},
        {s, false, 0, {"length 0", 0, none, o::empty, cleared, 1}},
        {flip(s, 3), false, n, {"changed tag byte", 0, none, o::empty, cleared, slot_n}},
        {flip(s, 15), false, n, {"changed last tag byte", 0, none, o::empty, cleared, slot_n}},
        {flip(s, 16 + 5),
         false,
         n,
         {"changed ciphertext byte", 0, none, o::empty, cleared, slot_n}},
        // Envelopes shorter than 16 + length bytes: nothing read past them.
        {s, false, n + 1, {"larger length", 0, none, o::empty, cleared, slot_n + 1}},
        {s, false, n + 1000, {"much larger length", 0, none, o::empty, cleared, slot_n + 1000}},
        {short_envelope, false, 1, {"3-byte envelope", 0, none, o::empty, cleared, 2}},
        {short_envelope, false, 0, {"3-byte envelope, length 0", 0, none, o::empty, cleared, 1}},
        {s.substr(0, 22) + "==", false, 1, {"tag only, length 1", 0, none, o::empty, cleared, 2}},
        {s.substr(0, 22) + "==", false, 0, {"tag only, length 0", 0, none, o::empty, cleared, 1}},
        {short_envelope,
         false,
         1,
         {"short envelope, result buffer", 2, {"out malloc fail!"}, o::null, emptied, 0}},
        // A length of 2^29 or more is beyond the engine: an empty text in a
        // buffer of 1 byte.
        {s, false, 1 << 29, {"length 2^29", 0, none, o::empty, cleared, 1}},
        {s, false, INT32_MAX, {"largest length", 0, none, o::empty, cleared, 1}},
        {short_envelope,
         false,
         INT32_MAX,
         {"3-byte envelope, largest length", 0, none, o::empty, cleared, 1}},
        // Success, and what follows the padding is never read.
        {s, false, n, {"success", 0, none, o::text, result, slot_n}},
        {s + "QUJDRA==", false, n, {"text behind the padding", 0, none, o::text, result, slot_n}},
        {s + "\r\n", false, n, {"line break behind the padding", 0, none, o::text, result, slot_n}},
    };
    for (const auto& c : cases) {
        run_row(
            c.row,
            [&c] { return zr_decrypt(c.null_sealed ? nullptr : c.sealed_text.c_str(), c.length); },
            text);
    }
}

// A result buffer of 1024 bytes holds the sealed text of up to 749 bytes;
// longer texts get one sized to fit, 4 * ceil((n + 16) / 3) + 1 bytes.
TEST_F(EnvelopeTest, ResultBufferFitsTheSealedText) {
    struct size_case {
        std::size_t n, characters, buffer;
    };
    const size_case cases[] = {{1, 24, 1024},     {2, 24, 1024},     {3, 28, 1024},
                               {748, 1020, 1024}, {749, 1020, 1024}, {750, 1024, 1025},
                               {751, 1024, 1025}, {752, 1024, 1025}, {753, 1028, 1029},
                               {3000, 4024, 4025}};
    for (const auto& c : cases) {
        SCOPED_TRACE("n = " + std::to_string(c.n));
        std::string text(c.n, 'x');
        const char* out = zr_encrypt(text.c_str());
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(peek_result_slot().size, c.buffer);
        EXPECT_EQ(std::strlen(out), c.characters);
        EXPECT_EQ(out[c.characters], '\0');
        const std::string copy = out;
        FreeDLL();
        const char* back = zr_decrypt(copy.c_str(), static_cast<std::int32_t>(c.n));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(std::string(back), text);
        FreeDLL();
    }
    EXPECT_EQ(test::agent_log_messages(), messages{});
}

// The engine serves texts below 2^29 bytes: longer ones are refused before
// anything is allocated, and their bytes are counted without overflow.
TEST_F(EnvelopeTest, TextOfTwoToThe29BytesIsTooLong) {
    char* earlier = zr_encrypt("an earlier result");
    ASSERT_NE(earlier, nullptr);
    test::remove_agent_log();
    for (const std::size_t n : {max_text_size, max_text_size + 7}) {
        SCOPED_TRACE("n = " + std::to_string(n));
        std::vector<char> text(n + 1, 'a');
        text[n] = '\0';
        EXPECT_EQ(zr_encrypt(text.data()), nullptr);
        EXPECT_EQ(peek_result_slot().buffer, earlier);
        EXPECT_EQ(test::agent_log_messages(), messages{"input too long!"});
        test::remove_agent_log();
    }
}

int releases = 0;

// The pipelines take no memory through new, their log lines included: with
// it exhausted they work as before.
TEST_F(EnvelopeTest, ExhaustedMemoryForNewChangesNothing) {
    const std::string text = "exhausted";
    const std::string s = sealed(text.c_str());
    // Only the library runs while new throws; the results are compared after.
    faults::new_throws(true);
    const char* sealed_again = zr_encrypt(text.c_str());
    const bool sealed_same = sealed_again != nullptr && s == sealed_again;
    FreeDLL();
    const char* opened = zr_decrypt(s.c_str(), 9);
    const bool opened_same = opened != nullptr && std::strcmp(opened, text.c_str()) == 0;
    FreeDLL();
    const char* failed = zr_decrypt("!", 9);
    faults::new_throws(false);
    EXPECT_TRUE(sealed_same);
    EXPECT_TRUE(opened_same);
    EXPECT_EQ(failed, nullptr);
    EXPECT_EQ(test::agent_log_messages(), messages{"decrypt input empty!"});
}

// An exception on the way (exhausted memory is the one the language can
// raise) gives null and one log line; none leaves the exports, and every
// working buffer is released, cleared, as it unwinds (the leak checker sees
// the rest).
TEST_F(EnvelopeTest, ExceptionOnTheWayGivesNull) {
    const std::string s = sealed("exhausted");
    faults::observe_release([](const std::uint8_t* data, std::size_t size) {
        EXPECT_TRUE(holds_no_text(data, size));
        ++releases;
    });
    struct throw_case {
        const char* name;
        bool seal;
        unsigned throw_nth;
        bool slot_replaced;   // else unchanged
        int working_buffers;  // released on the way out
    };
    const throw_case cases[] = {
        {"seal, envelope buffer", true, 2, true, 0},
        {"open, envelope buffer", false, 1, false, 0},
        {"open, plaintext buffer", false, 3, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char* earlier = zr_encrypt("an earlier result");
        ASSERT_NE(earlier, nullptr);
        test::remove_agent_log();
        releases = 0;
        faults::throw_nth(c.throw_nth);
        const char* out = c.seal ? zr_encrypt("exhausted") : zr_decrypt(s.c_str(), 9);
        faults::throw_nth(0);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(test::agent_log_messages(), messages{"out of memory!"});
        EXPECT_EQ(releases, c.working_buffers);
        if (c.slot_replaced) {
            ASSERT_NE(peek_result_slot().buffer, nullptr);
            EXPECT_NE(peek_result_slot().buffer, earlier);
            // An empty text: a sealed-text buffer is cleared only where the
            // seal gives up, which an exception passes by.
            EXPECT_EQ(peek_result_slot().buffer[0], '\0');
            if (!c.seal) {
                EXPECT_TRUE(all_zero(peek_result_slot().buffer, peek_result_slot().size));
            }
            std::free(earlier);  // displaced on purpose; the library never frees it
        } else {
            EXPECT_EQ(peek_result_slot().buffer, earlier);
        }
        FreeDLL();
    }
}

std::vector<bool> cleared;

// Each working buffer, and each result that held a sealed text or a
// plaintext, is cleared before it goes back to the heap, on success and on
// failure alike.
TEST_F(EnvelopeTest, BuffersThatHeldTextsAreClearedBeforeRelease) {
    faults::observe_release([](const std::uint8_t* data, std::size_t size) {
        cleared.push_back(holds_no_text(data, size));
    });
    const std::string text = "a plaintext that must not linger";
    const auto n = static_cast<std::int32_t>(text.size());
    cleared.clear();
    const std::string s = sealed(text.c_str());
    EXPECT_EQ(cleared, (std::vector<bool>{true, true})) << "seal: envelope, then the result";

    cleared.clear();
    const char* out = zr_decrypt(s.c_str(), n);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(out), text);
    EXPECT_EQ(cleared, (std::vector<bool>{true, true})) << "open: plaintext and envelope";
    cleared.clear();
    FreeDLL();
    EXPECT_EQ(cleared, std::vector<bool>{true}) << "open: the result";

    cleared.clear();
    faults::fail_nth(3);
    EXPECT_EQ(zr_decrypt(s.c_str(), n), nullptr);
    EXPECT_EQ(cleared, std::vector<bool>{true}) << "open without a plaintext buffer";
}

// A result that never held a text holds only the allocator's zeros, and
// FreeDLL gives it back without writing to it: here its pages are read-only,
// so a clearing would fault.
TEST_F(EnvelopeTest, ResultThatNeverHeldATextIsReleasedUntouched) {
    const std::string text = "never written";
    const auto n = static_cast<std::int32_t>(text.size());
    const std::string s = sealed(text.c_str());
    struct untouched_case {
        const char* name;
        std::string sealed_text;
        std::int32_t length;
    };
    const untouched_case cases[] = {
        {"tag mismatch", flip(s, 0), n},
        {"wrong length", s, n - 1},
        {"envelope shorter than 16 + length", s, n + 100},
        {"3-byte envelope", "QUJD", 50000},
        {"length 2^29", s, 1 << 29},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        faults::zeroed_read_only(true);
        const char* out = zr_decrypt(c.sealed_text.c_str(), c.length);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out[0], '\0');
        FreeDLL();
        faults::zeroed_read_only(false);
    }
    EXPECT_EQ(test::agent_log_messages(), messages{});
}

}  // namespace

// Sealing and opening run every primitive.
const kernel_uses test::suite_kernel_uses = {true, true, true};

}  // namespace corvel
