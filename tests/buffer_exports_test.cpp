// The buffer interface as a host sees it, loaded at run time: zr_seal_to and
// zr_open_to against OpenSSL (natively) for every length to 5000 and random
// lengths to 1 MiB, binary texts included; agreement with zr_encrypt and
// zr_decrypt; the exact bytes each status writes, between guard bytes; the
// sizes, the lenient decoding of the sealed text, and no log line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "build_constants.h"
#include "corvel.h"
#include "library_binding.h"
#include "support/agent_log.h"
#include "support/kernel_suite.h"
#include "support/vectors.h"

#if defined(CORVEL_HAVE_OPENSSL)
#include "support/openssl_envelope.h"
#endif

namespace corvel {
namespace {

const library_binding& lib() {
    static const library_binding binding(test::library_path());
    return binding;
}

constexpr unsigned char fill = 0xA5;
constexpr std::size_t guard = 32;

// A buffer of capacity bytes between guard bytes, all of them fill.
class guarded {
public:
    explicit guarded(std::size_t capacity) : bytes_(capacity + 2 * guard, fill) {}
    char* data() { return reinterpret_cast<char*>(bytes_.data() + guard); }
    std::size_t capacity() const { return bytes_.size() - 2 * guard; }
    std::string region(std::size_t from, std::size_t to) const {
        return std::string(reinterpret_cast<const char*>(bytes_.data()) + guard + from, to - from);
    }
    // untouched_from: no byte from out[from] to the end of the back guard,
    // nor in the front guard, has changed.
    bool untouched_from(std::size_t from) const {
        for (std::size_t i = 0; i < bytes_.size(); ++i) {
            if ((i < guard || i >= guard + from) && bytes_[i] != fill) {
                return false;
            }
        }
        return true;
    }

private:
    std::vector<unsigned char> bytes_;
};

struct result {
    int status;
    std::size_t written;
    std::string out;  // what was written: written bytes, the NUL included for a seal
};

result seal(const std::string& text) {
    std::string out(lib().zr_sealed_size(text.size()), '\x7f');
    std::size_t written = 12345;
    const int status = lib().zr_seal_to(text.data(), text.size(), out.data(), out.size(), &written);
    out.resize(status == ZR_OK ? written : 0);
    return {status, written, out};
}

result open(const std::string& sealed) {
    std::string out(lib().zr_opened_size(sealed.data(), sealed.size()), '\x7f');
    std::size_t written = 12345;
    const int status =
        lib().zr_open_to(sealed.data(), sealed.size(), out.data(), out.size(), &written);
    out.resize(status == ZR_OK ? written : 0);
    return {status, written, out};
}

std::string random_bytes(std::mt19937& rng, std::size_t n) {
    std::string text(n, '\0');
    for (auto& c : text) {
        c = static_cast<char>(rng());
    }
    return text;
}

std::size_t sealed_characters(std::size_t n) {
    return 4 * ((n + 16 + 2) / 3);
}

class BufferExportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(lib().buffer_bound()) << test::library_path() << ": " << lib().error();
        test::remove_agent_log();
    }
    // Nothing the buffer interface does writes a log line.
    void TearDown() override { EXPECT_EQ(test::agent_log_messages(), std::vector<std::string>{}); }
};

TEST_F(BufferExportsTest, RoundTripOfEveryLengthWithZeroBytes) {
    std::mt19937 rng(28);
    for (std::size_t n = 0; n <= 5000; ++n) {
        SCOPED_TRACE("n = " + std::to_string(n));
        // Every third text is mostly zero bytes, the others random bytes.
        std::string text = random_bytes(rng, n);
        if (n % 3 == 0) {
            for (std::size_t i = 0; i < n; i += 1 + i % 7) {
                text[i] = '\0';
            }
        }
        const result sealed = seal(text);
        ASSERT_EQ(sealed.status, ZR_OK);
        ASSERT_EQ(sealed.written, sealed_characters(n));
        ASSERT_EQ(lib().zr_sealed_size(n), sealed.written + 1);
        ASSERT_EQ(lib().zr_opened_size(sealed.out.data(), sealed.out.size()), n);
        const result opened = open(sealed.out);
        ASSERT_EQ(opened.status, ZR_OK);
        ASSERT_EQ(opened.written, n);
        ASSERT_EQ(opened.out, text);
    }
}

TEST_F(BufferExportsTest, AgreesWithTheResultSlotExports) {
    std::mt19937 rng(29);
    std::vector<std::size_t> lengths;
    for (std::size_t n = 1; n <= 100; ++n) {
        lengths.push_back(n);
    }
    for (const std::size_t n : {748u, 749u, 750u, 3000u, 100000u}) {
        lengths.push_back(n);
    }
    for (const std::size_t n : lengths) {
        SCOPED_TRACE("n = " + std::to_string(n));
        std::string text = random_bytes(rng, n);
        for (auto& c : text) {
            c = c == '\0' ? 'z' : c;
        }
        const char* classic = lib().zr_encrypt(text.c_str());
        ASSERT_NE(classic, nullptr);
        const std::string classic_sealed(classic);
        lib().free_dll();
        const result sealed = seal(text);
        ASSERT_EQ(sealed.out, classic_sealed);
        EXPECT_EQ(open(classic_sealed).out, text);
        const char* opened = lib().zr_decrypt(sealed.out.c_str(), static_cast<std::int32_t>(n));
        ASSERT_NE(opened, nullptr);
        EXPECT_EQ(std::string(opened), text);
        lib().free_dll();
    }
}

#if defined(CORVEL_HAVE_OPENSSL)

// Lengths 0-5000 cover every tail of every batch, chunk and Base64 step of
// the kernels; then random lengths up to 1 MiB.
TEST_F(BufferExportsTest, EqualsOpenSslBothWays) {
    std::mt19937 rng(30);
    std::vector<std::size_t> lengths;
    // OpenSSL 3.0 cannot seal an empty text with AES-SIV.
    for (std::size_t n = CORVEL_MODE_SIV ? 1 : 0; n <= 5000; ++n) {
        lengths.push_back(n);
    }
    std::uniform_int_distribution<std::size_t> any_length(5001, std::size_t{1} << 20);
    for (int i = 0; i < 12; ++i) {
        lengths.push_back(any_length(rng));
    }
    lengths.push_back(std::size_t{1} << 20);
    for (const std::size_t n : lengths) {
        SCOPED_TRACE("n = " + std::to_string(n));
        const std::string text = random_bytes(rng, n);
        const std::string expected = test::openssl_base64(test::openssl_envelope(text));
        ASSERT_EQ(seal(text).out, expected);
        const result opened = open(expected);
        ASSERT_EQ(opened.status, ZR_OK);
        ASSERT_EQ(opened.out, text);
    }
}

#endif  // CORVEL_HAVE_OPENSSL

TEST_F(BufferExportsTest, SealWritesExactlyTheSealedTextAndItsNul) {
    const std::string text("a\0b\xff", 4);
    const std::size_t needed = lib().zr_sealed_size(text.size());
    ASSERT_EQ(needed, sealed_characters(4) + 1);
    // Room to spare: nothing past the NUL is written.
    guarded roomy(needed + 10);
    std::size_t written = 0;
    ASSERT_EQ(lib().zr_seal_to(text.data(), text.size(), roomy.data(), roomy.capacity(), &written),
              ZR_OK);
    EXPECT_EQ(written, needed - 1);
    EXPECT_EQ(roomy.region(0, needed), seal(text).out + '\0');
    EXPECT_TRUE(roomy.untouched_from(needed));
    // One byte short, and no buffer at all: nothing written, the size needed.
    for (const std::size_t capacity : {needed - 1, std::size_t{0}}) {
        guarded short_buffer(capacity);
        written = 0;
        char* out = capacity != 0 ? short_buffer.data() : nullptr;
        EXPECT_EQ(lib().zr_seal_to(text.data(), text.size(), out, capacity, &written),
                  ZR_BUFFER_TOO_SMALL);
        EXPECT_EQ(written, needed);
        EXPECT_TRUE(short_buffer.untouched_from(0));
    }
}

TEST_F(BufferExportsTest, OpenWritesExactlyThePlaintext) {
    const std::string text(749, 'x');
    const std::string sealed = seal(text).out;
    guarded roomy(800);
    std::size_t written = 0;
    ASSERT_EQ(
        lib().zr_open_to(sealed.data(), sealed.size(), roomy.data(), roomy.capacity(), &written),
        ZR_OK);
    EXPECT_EQ(written, 749u);
    EXPECT_EQ(roomy.region(0, 749), text);
    EXPECT_TRUE(roomy.untouched_from(749));
    for (const std::size_t capacity : {std::size_t{748}, std::size_t{0}}) {
        guarded short_buffer(capacity);
        written = 0;
        void* out = capacity != 0 ? short_buffer.data() : nullptr;
        EXPECT_EQ(lib().zr_open_to(sealed.data(), sealed.size(), out, capacity, &written),
                  ZR_BUFFER_TOO_SMALL);
        EXPECT_EQ(written, 749u);
        EXPECT_TRUE(short_buffer.untouched_from(0));
    }
}

// A text that does not open leaves out as it was, or zero where the call
// wrote: never a byte of ciphertext or plaintext.
TEST_F(BufferExportsTest, TextsThatDoNotOpenLeaveNothingBehind) {
    const std::string text(100, 'x');
    const std::string sealed = seal(text).out;
    std::string changed_tag = sealed, changed_text = sealed;
    changed_tag[3] = changed_tag[3] == 'A' ? 'B' : 'A';
    changed_text[100] = changed_text[100] == 'A' ? 'B' : 'A';
    struct not_opening {
        std::string name, sealed;
    };
    const not_opening cases[] = {
        {"changed tag", changed_tag},
        {"changed ciphertext", changed_text},
        {"cut by a group", sealed.substr(0, sealed.size() - 8)},
        {"cut by a character", sealed.substr(0, sealed.size() - 2)},
        {"a space inside", sealed.substr(0, 60) + " " + sealed.substr(61)},
        {"empty", ""},
        {"not Base64", "!!!!"},
        {"padding first", "=AAA"},
        {"one byte", "AB"},
        {"fifteen bytes", std::string(20, 'A')},
        {"tag alone, wrong", std::string(22, 'A')},
        {"URL-safe alphabet", std::string(40, '-')},
        {"padding in the tag, then more", std::string(10, 'A') + "=" + std::string(60, 'A')},
        {"tag alone, then more", std::string(22, 'A') + "=" + std::string(60, 'A')},
        {"a text behind a cut one", sealed.substr(0, 40) + "=" + sealed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        guarded out(200);
        std::size_t written = 77;
        EXPECT_EQ(lib().zr_open_to(c.sealed.data(), c.sealed.size(), out.data(), out.capacity(),
                                   &written),
                  ZR_NOT_OPENED);
        EXPECT_EQ(written, 0u);
        const std::size_t reach = lib().zr_opened_size(c.sealed.data(), c.sealed.size());
        for (std::size_t i = 0; i < reach; ++i) {
            const auto b = static_cast<unsigned char>(out.region(i, i + 1)[0]);
            ASSERT_TRUE(b == 0 || b == fill) << "byte " << i << " is " << int{b};
        }
        EXPECT_TRUE(out.untouched_from(reach));
    }
}

TEST_F(BufferExportsTest, SizesFollowTheLenientDecoder) {
    struct size_case {
        std::string sealed;
        std::size_t opened;
    };
    const size_case cases[] = {{"", 0},
                               {"!!!!", 0},
                               {"=AAA", 0},
                               {"AB", 0},
                               {std::string(22, 'A'), 0},
                               {std::string(23, 'A'), 1},
                               {std::string(24, 'A'), 2},
                               {std::string(24, 'A') + "=" + std::string(40, 'A'), 2},
                               {std::string(24, 'A') + "\n" + std::string(40, 'A'), 2},
                               {std::string(24, 'A') + std::string(1, '\0') + "AAAA", 2},
                               {std::string(1000, 'A'), 734}};
    for (const auto& c : cases) {
        EXPECT_EQ(lib().zr_opened_size(c.sealed.data(), c.sealed.size()), c.opened) << c.sealed;
    }
    EXPECT_EQ(lib().zr_opened_size(nullptr, 0), 0u);
    EXPECT_EQ(lib().zr_sealed_size(0), 25u);
    EXPECT_EQ(lib().zr_sealed_size(749), 1021u);
    EXPECT_EQ(lib().zr_sealed_size((std::size_t{1} << 29) - 1),
              4 * (((1u << 29) + 15 + 2) / 3) + 1u);
    EXPECT_EQ(lib().zr_sealed_size(std::size_t{1} << 29), 0u);
    EXPECT_EQ(lib().zr_sealed_size(SIZE_MAX), 0u);
}

// What stands after the text's end is not read: padding, a NUL or a foreign
// character ends it, and sealed_length bounds it.
TEST_F(BufferExportsTest, WhatFollowsTheSealedTextIsIgnored) {
    const std::string text("\0\0\0zero bytes", 13);
    const std::string sealed = seal(text).out;  // 13 + 16 bytes: one "=" of padding
    ASSERT_EQ(sealed.back(), '=');
    for (const std::string& tail : {std::string("AAAA"), std::string("\0AAAA", 5),
                                    std::string(" and more"), std::string("==")}) {
        EXPECT_EQ(open(sealed + tail).out, text);
        // Also into a buffer with room for all that the characters could be.
        std::vector<char> roomy(sealed.size() + tail.size());
        std::size_t written = 0;
        const std::string both = sealed + tail;
        ASSERT_EQ(lib().zr_open_to(both.data(), both.size(), roomy.data(), roomy.size(), &written),
                  ZR_OK);
        EXPECT_EQ(std::string(roomy.data(), written), text);
    }
    // Without its padding the text still opens; its bound cuts it short.
    const std::string unpadded = sealed.substr(0, sealed.size() - 1);
    EXPECT_EQ(open(unpadded).out, text);
    std::vector<char> out(64);
    std::size_t written = 0;
    EXPECT_EQ(
        lib().zr_open_to(unpadded.data(), unpadded.size() - 1, out.data(), out.size(), &written),
        ZR_NOT_OPENED);
}

TEST_F(BufferExportsTest, EmptyMessage) {
    const result sealed = seal("");
    ASSERT_EQ(sealed.status, ZR_OK);
    ASSERT_EQ(sealed.written, 24u);
    // A null text of length 0 is the same message.
    char out[25];
    std::size_t written = 0;
    ASSERT_EQ(lib().zr_seal_to(nullptr, 0, out, sizeof out, &written), ZR_OK);
    EXPECT_EQ(std::string(out, written), sealed.out);
    // It opens into no buffer at all.
    written = 5;
    EXPECT_EQ(lib().zr_open_to(sealed.out.data(), sealed.out.size(), nullptr, 0, &written), ZR_OK);
    EXPECT_EQ(written, 0u);
}

TEST_F(BufferExportsTest, NullArgumentsAndTooLongTexts) {
    char out[64];
    std::size_t written = 9;
    const std::string sealed = seal("x").out;
    EXPECT_EQ(lib().zr_seal_to("x", 1, out, sizeof out, nullptr), ZR_BAD_ARGUMENT);
    EXPECT_EQ(lib().zr_seal_to(nullptr, 1, out, sizeof out, &written), ZR_BAD_ARGUMENT);
    EXPECT_EQ(written, 0u);
    written = 9;
    EXPECT_EQ(lib().zr_seal_to("x", 1, nullptr, sizeof out, &written), ZR_BAD_ARGUMENT);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(lib().zr_open_to(sealed.data(), sealed.size(), out, sizeof out, nullptr),
              ZR_BAD_ARGUMENT);
    written = 9;
    EXPECT_EQ(lib().zr_open_to(nullptr, 4, out, sizeof out, &written), ZR_BAD_ARGUMENT);
    EXPECT_EQ(written, 0u);
    written = 9;
    EXPECT_EQ(lib().zr_open_to(sealed.data(), sealed.size(), nullptr, 1, &written),
              ZR_BAD_ARGUMENT);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(lib().zr_open_to(nullptr, 0, out, sizeof out, &written), ZR_NOT_OPENED);
    // A length above 2^29 - 1 is refused before the text is read: the one
    // byte behind the pointer is all there is.
    const char one = 'x';
    for (const std::size_t n : {std::size_t{1} << 29, SIZE_MAX}) {
        written = 9;
        EXPECT_EQ(lib().zr_seal_to(&one, n, out, sizeof out, &written), ZR_TOO_LONG);
        EXPECT_EQ(written, 0u);
    }
}

TEST_F(BufferExportsTest, EveryStatusHasItsOwnSentence) {
    std::vector<std::string> texts;
    for (const int status :
         {ZR_OK, ZR_NOT_OPENED, ZR_BUFFER_TOO_SMALL, ZR_TOO_LONG, ZR_BAD_ARGUMENT}) {
        const char* text = lib().zr_status_text(status);
        ASSERT_NE(text, nullptr);
        ASSERT_GT(std::strlen(text), 10u);
        for (const auto& other : texts) {
            EXPECT_NE(other, text);
        }
        texts.push_back(text);
    }
    for (const int unknown : {-1, 5, 1000}) {
        ASSERT_NE(lib().zr_status_text(unknown), nullptr);
        EXPECT_EQ(std::find(texts.begin(), texts.end(), lib().zr_status_text(unknown)),
                  texts.end());
    }
}

}  // namespace

// The buffer interface runs every kernel: AES, GHASH and Base64.
const kernel_uses test::suite_kernel_uses = {true, true, true};

}  // namespace corvel
