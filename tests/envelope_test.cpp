// The two pipelines linked statically, so that the result slot and the
// allocation faults are in reach: every failure row with its log line and the
// slot it leaves, the result buffer sizes, texts beyond the engine's range,
// exhausted memory in the string work, and the clearing of working buffers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "encoding/base64.h"
#include "interface/allocation.h"
#include "interface/envelope.h"
#include "interface/result_slot.h"
#include "support/agent_log.h"

// Global operator new that a test can make throw, to exhaust memory in the
// pipelines' string work without touching the C heap they check themselves.
namespace {
bool throw_from_new = false;
}

void* operator new(std::size_t size) {
    if (throw_from_new) {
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

namespace corvel {
namespace {

using messages = std::vector<std::string>;

// No allocation of the pipelines may exceed this in these tests: a buffer
// sized by a length that the sealed text cannot back fails, and shows.
constexpr std::size_t allocation_limit = std::size_t{1} << 20;

class EnvelopeTest : public ::testing::Test {
protected:
    void SetUp() override {
        free_result();
        test::remove_agent_log();
        allocation_faults::fail_above(allocation_limit);
    }
    void TearDown() override {
        throw_from_new = false;
        allocation_faults::fail_nth(0);
        allocation_faults::fail_above(SIZE_MAX);
        allocation_faults::observe_release(nullptr);
        free_result();
    }

    // sealed returns a copy of the sealed text of text and empties the slot.
    static std::string sealed(const char* text) {
        const char* result = seal_text(text);
        std::string copy = result != nullptr ? result : "";
        free_result();
        return copy;
    }

    // hold_earlier puts an earlier result into the slot, so that a test sees
    // whether a call leaves the slot alone, empties it or replaces it.
    static char* hold_earlier() {
        char* earlier = seal_text("an earlier result");
        EXPECT_NE(earlier, nullptr);
        return earlier;
    }

    // release_displaced frees an earlier result that the call displaced from
    // the slot. The library never frees a displaced buffer (the calling
    // protocol keeps hosts from causing one); this test caused it on purpose,
    // so it releases the buffer itself, after checking it still reads.
    static void release_displaced(char* earlier, const std::string& earlier_text) {
        if (g_result == earlier) {
            return;
        }
        EXPECT_EQ(std::string(earlier), earlier_text) << "a displaced buffer changed";
        std::free(earlier);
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

// What a call leaves in the slot.
enum class slot_after {
    unchanged,  // still the earlier result
    emptied,    // null; the earlier result not released
    cleared,    // a new buffer of slot_size bytes whose first cleared_size are zero
    result,     // the returned result
};

struct seal_case {
    const char* name;
    const char* text;
    unsigned fail_nth;  // allocation to fail; 0: none
    messages log;
    bool null_result;
    slot_after slot;
};

TEST_F(EnvelopeTest, SealFailureTable) {
    const char* text = "attack at dawn";
    const std::size_t n = std::strlen(text);
    const seal_case cases[] = {
        {"empty text", "", 0, {}, true, slot_after::unchanged},
        {"null text", nullptr, 0, {}, true, slot_after::unchanged},
        {"result buffer", text, 1, {"out malloc fail!"}, true, slot_after::emptied},
        {"ciphertext buffer", text, 2, {"output malloc fail!"}, true, slot_after::cleared},
        {"success", text, 0, {}, false, slot_after::result},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char* earlier = hold_earlier();
        const std::string earlier_text = earlier;
        test::remove_agent_log();

        allocation_faults::fail_nth(c.fail_nth);
        const char* result = seal_text(c.text);
        allocation_faults::fail_nth(0);

        EXPECT_EQ(test::agent_log_messages(), c.log);
        EXPECT_EQ(result == nullptr, c.null_result);
        switch (c.slot) {
            case slot_after::unchanged:
                EXPECT_EQ(g_result, earlier);
                break;
            case slot_after::emptied:
                EXPECT_EQ(g_result, nullptr);
                EXPECT_EQ(g_result_size, 0u);
                break;
            case slot_after::cleared:
                ASSERT_NE(g_result, nullptr);
                EXPECT_NE(g_result, earlier);
                EXPECT_EQ(g_result_size, 1024u);
                EXPECT_TRUE(all_zero(g_result, n));
                break;
            case slot_after::result:
                EXPECT_EQ(g_result, result);
                EXPECT_EQ(std::strlen(result), 40u);
                break;
        }
        release_displaced(earlier, earlier_text);
        free_result();
    }
}

struct open_case {
    std::string name;
    std::string sealed_text;
    bool null_sealed;
    std::int32_t length;
    unsigned fail_nth;
    messages log;
    enum { null, empty, text } outcome;
    slot_after slot;
    std::size_t slot_size;  // for slot_after::cleared: the buffer's size, all of it zero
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
    using o = open_case;
    const slot_after unchanged = slot_after::unchanged, emptied = slot_after::emptied,
                     cleared = slot_after::cleared, result = slot_after::result;

    const open_case cases[] = {
        // A negative length fails before anything is decoded.
        {"negative length", s, false, -1, 0, {"in malloc fail!"}, o::null, unchanged, 0},
        {"most negative length",
         s,
         false,
         INT32_MIN,
         0,
         {"in malloc fail!"},
         o::null,
         unchanged,
         0},
        {"negative length, empty text",
         "",
         false,
         -5,
         0,
         {"in malloc fail!"},
         o::null,
         unchanged,
         0},
        {"negative length, null text", "", true, -5, 0, {"in malloc fail!"}, o::null, unchanged, 0},
        {"ciphertext buffer", s, false, n, 1, {"in malloc fail!"}, o::null, unchanged, 0},
        // Envelopes that decode to nothing.
        {"empty sealed text", "", false, n, 0, {"decrypt input empty!"}, o::null, unchanged, 0},
        {"null sealed text", "", true, n, 0, {"decrypt input empty!"}, o::null, unchanged, 0},
        {"foreign first character",
         "!" + s,
         false,
         n,
         0,
         {"decrypt input empty!"},
         o::null,
         unchanged,
         0},
        {"padding first", "=" + s, false, n, 0, {"decrypt input empty!"}, o::null, unchanged, 0},
        {"one alphabet character",
         "Q",
         false,
         n,
         0,
         {"decrypt input empty!"},
         o::null,
         unchanged,
         0},
        {"one character, then padding",
         "Q==",
         false,
         0,
         0,
         {"decrypt input empty!"},
         o::null,
         unchanged,
         0},
        // Failures after the result buffer.
        {"result buffer", s, false, n, 2, {"out malloc fail!"}, o::null, emptied, 0},
        {"plaintext buffer", s, false, n, 3, {"output malloc fail!"}, o::null, cleared, slot_n},
        // Texts that do not open: an empty text, nothing logged.
        {"smaller length", s, false, n - 1, 0, {}, o::empty, cleared, slot_n - 1},
        {"length 0", s, false, 0, 0, {}, o::empty, cleared, 1},
        {"changed tag byte", flip(s, 3), false, n, 0, {}, o::empty, cleared, slot_n},
        {"changed last tag byte", flip(s, 15), false, n, 0, {}, o::empty, cleared, slot_n},
        {"changed ciphertext byte", flip(s, 16 + 5), false, n, 0, {}, o::empty, cleared, slot_n},
        // Envelopes shorter than 16 + length bytes: nothing read past them,
        // no buffer sized by the length.
        {"larger length", s, false, n + 1, 0, {}, o::empty, cleared, 1},
        {"length 2^29", s, false, 1 << 29, 0, {}, o::empty, cleared, 1},
        {"largest length", s, false, INT32_MAX, 0, {}, o::empty, cleared, 1},
        {"3-byte envelope", short_envelope, false, 1, 0, {}, o::empty, cleared, 1},
        {"3-byte envelope, length 0", short_envelope, false, 0, 0, {}, o::empty, cleared, 1},
        {"3-byte envelope, largest length",
         short_envelope,
         false,
         INT32_MAX,
         0,
         {},
         o::empty,
         cleared,
         1},
        {"tag only, length 1", s.substr(0, 22) + "==", false, 1, 0, {}, o::empty, cleared, 1},
        {"short envelope, result buffer",
         short_envelope,
         false,
         1,
         1,
         {"out malloc fail!"},
         o::null,
         emptied,
         0},
        // Success, and what follows the padding is never read.
        {"success", s, false, n, 0, {}, o::text, result, 0},
        {"text behind the padding", s + "QUJDRA==", false, n, 0, {}, o::text, result, 0},
        {"line break behind the padding", s + "\r\n", false, n, 0, {}, o::text, result, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char* earlier = hold_earlier();
        const std::string earlier_text = earlier;
        test::remove_agent_log();

        allocation_faults::fail_nth(c.fail_nth);
        const char* out = open_text(c.null_sealed ? nullptr : c.sealed_text.c_str(), c.length);
        allocation_faults::fail_nth(0);

        EXPECT_EQ(test::agent_log_messages(), c.log);
        switch (c.outcome) {
            case o::null:
                EXPECT_EQ(out, nullptr);
                break;
            case o::empty:
                ASSERT_NE(out, nullptr);
                EXPECT_EQ(std::string(out), "");
                break;
            case o::text:
                ASSERT_NE(out, nullptr);
                EXPECT_EQ(std::string(out), text);
                break;
        }
        switch (c.slot) {
            case slot_after::unchanged:
                EXPECT_EQ(g_result, earlier);
                break;
            case slot_after::emptied:
                EXPECT_EQ(g_result, nullptr);
                break;
            case slot_after::cleared:
                ASSERT_NE(g_result, nullptr);
                EXPECT_NE(g_result, earlier);
                EXPECT_EQ(g_result_size, c.slot_size);
                EXPECT_TRUE(all_zero(g_result, g_result_size));
                break;
            case slot_after::result:
                EXPECT_EQ(g_result, out);
                EXPECT_EQ(g_result_size, slot_n);
                break;
        }
        release_displaced(earlier, earlier_text);
        free_result();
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
        const char* out = seal_text(text.c_str());
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(g_result_size, c.buffer);
        EXPECT_EQ(std::strlen(out), c.characters);
        EXPECT_EQ(out[c.characters], '\0');
        const std::string copy = out;
        free_result();
        const char* back = open_text(copy.c_str(), static_cast<std::int32_t>(c.n));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(std::string(back), text);
        free_result();
    }
    EXPECT_EQ(test::agent_log_messages(), messages{});
}

// The engine serves texts below 2^29 bytes: longer ones are refused before
// anything is allocated, and their bytes are counted without overflow.
TEST_F(EnvelopeTest, TextOfTwoToThe29BytesIsTooLong) {
    char* earlier = hold_earlier();
    test::remove_agent_log();
    for (const std::size_t n : {max_text_size, max_text_size + 7}) {
        SCOPED_TRACE("n = " + std::to_string(n));
        std::vector<char> text(n + 1, 'a');
        text[n] = '\0';
        EXPECT_EQ(seal_text(text.data()), nullptr);
        EXPECT_EQ(g_result, earlier);
        EXPECT_EQ(test::agent_log_messages(), messages{"input too long!"});
        test::remove_agent_log();
    }
}

// Memory exhausted in the string work (the Base64 text, the decoded
// envelope) gives null and one log line; no exception leaves the pipeline,
// and every working buffer is released (the leak checker sees the rest).
TEST_F(EnvelopeTest, ExhaustedMemoryInTheStringWork) {
    const std::string s = sealed("exhausted");
    static int releases;
    releases = 0;
    allocation_faults::observe_release([](const std::uint8_t*, std::size_t) { ++releases; });

    char* earlier = hold_earlier();
    const std::string earlier_text = earlier;
    test::remove_agent_log();
    releases = 0;
    throw_from_new = true;
    const char* out = seal_text("exhausted");
    throw_from_new = false;
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(test::agent_log_messages(), messages{"out of memory!"});
    // It failed after taking its result buffer, which the slot keeps.
    ASSERT_NE(g_result, nullptr);
    EXPECT_NE(g_result, earlier);
    EXPECT_EQ(releases, 1) << "the ciphertext buffer";
    release_displaced(earlier, earlier_text);
    free_result();

    earlier = hold_earlier();
    test::remove_agent_log();
    releases = 0;
    throw_from_new = true;
    out = open_text(s.c_str(), 9);
    throw_from_new = false;
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(test::agent_log_messages(), messages{"out of memory!"});
    // Decoding comes before every buffer of the call.
    EXPECT_EQ(g_result, earlier);
    EXPECT_EQ(releases, 0);
}

// Each working buffer is cleared before it goes back to the heap, on success
// and on failure alike.
TEST_F(EnvelopeTest, WorkingBuffersAreClearedBeforeRelease) {
    static std::vector<bool> cleared;
    cleared.clear();
    allocation_faults::observe_release([](const std::uint8_t* data, std::size_t size) {
        cleared.push_back(all_zero(reinterpret_cast<const char*>(data), size));
    });
    const std::string text = "a plaintext that must not linger";
    const auto n = static_cast<std::int32_t>(text.size());
    const std::string s = sealed(text.c_str());
    EXPECT_EQ(cleared, std::vector<bool>{true}) << "seal: the ciphertext buffer";

    cleared.clear();
    const char* out = open_text(s.c_str(), n);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(out), text);
    EXPECT_EQ(cleared, (std::vector<bool>{true, true})) << "open: plaintext and ciphertext";
    free_result();

    cleared.clear();
    allocation_faults::fail_nth(3);
    EXPECT_EQ(open_text(s.c_str(), n), nullptr);
    EXPECT_EQ(cleared, std::vector<bool>{true}) << "open without a plaintext buffer";
}

}  // namespace
}  // namespace corvel
