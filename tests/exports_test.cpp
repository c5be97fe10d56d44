// The library as a host sees it: loaded at run time and driven through its
// three exports only. Round trips, sealed-text lengths, texts that do not
// open, and (natively, with OpenSSL) agreement with OpenSSL's AES-128-GCM
// under the build's key, IV and AAD in both directions, or in a siv build
// with OpenSSL's AES-128-SIV under its key and [AAD].
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "build_constants.h"
#include "encoding/base64.h"
#include "library_binding.h"
#include "support/agent_log.h"
#include "support/kernel_suite.h"
#include "support/vectors.h"

#if defined(CORVEL_HAVE_OPENSSL)
#include "support/openssl_envelope.h"
#endif

namespace corvel {
namespace {

using messages = std::vector<std::string>;

// The library stays loaded for the whole run, as in a host.
const library_binding& lib() {
    static const library_binding binding(test::library_path());
    return binding;
}

// seal and open follow the calling protocol: copy the result, then FreeDLL.
// Null reads as "(null)", which no sealed text or test text is.
std::string seal(const std::string& text) {
    const char* out = lib().zr_encrypt(text.c_str());
    std::string copy = out != nullptr ? out : "(null)";
    lib().free_dll();
    return copy;
}

std::string open(const char* sealed_text, std::int32_t length) {
    const char* out = lib().zr_decrypt(sealed_text, length);
    std::string copy = out != nullptr ? out : "(null)";
    lib().free_dll();
    return copy;
}
std::string open(const std::string& sealed_text, std::size_t length) {
    return open(sealed_text.c_str(), static_cast<std::int32_t>(length));
}

std::size_t sealed_size(std::size_t n) {
    return 4 * ((n + 16 + 2) / 3);
}

// A text of n bytes in which the byte values 1 to 255 take turns.
std::string cycling_text(std::size_t n, unsigned start) {
    std::string text(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        text[i] = static_cast<char>(1 + (start + i) % 255);
    }
    return text;
}

std::string encode(const std::string& bytes) {
    return base64_encode(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                         static_cast<std::uint32_t>(bytes.size()));
}

class ExportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(lib().bound()) << test::library_path() << ": " << lib().error();
        test::remove_agent_log();
    }
};

TEST_F(ExportsTest, RoundTripOfEveryLength) {
    for (std::size_t n = 1; n <= 3000; ++n) {
        const std::string text = cycling_text(n, static_cast<unsigned>(n));
        const std::string sealed = seal(text);
        ASSERT_EQ(sealed.size(), sealed_size(n)) << "n = " << n;
        ASSERT_EQ(open(sealed, n), text) << "n = " << n;
    }
    EXPECT_EQ(test::agent_log_messages(), messages{});
}

TEST_F(ExportsTest, EveryByteValue) {
    std::string ascending, descending;
    for (int b = 1; b <= 255; ++b) {
        ascending += static_cast<char>(b);
        descending += static_cast<char>(256 - b);
    }
    for (const std::string& text : {ascending, descending, std::string(300, '\xff')}) {
        EXPECT_EQ(open(seal(text), text.size()), text);
    }
    // The text ends at its first NUL.
    EXPECT_EQ(seal(std::string("ab\0cd", 5)), seal("ab"));
}

TEST_F(ExportsTest, SealedTextLengthsAndPadding) {
    struct size_case {
        std::size_t n, characters;
        std::ptrdiff_t padding;
    };
    const size_case cases[] = {{1, 24, 1},     {2, 24, 0},     {3, 28, 2},
                               {748, 1020, 1}, {749, 1020, 0}, {750, 1024, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE("n = " + std::to_string(c.n));
        const std::string text(c.n, 'q');
        const char* out = lib().zr_encrypt(text.c_str());
        ASSERT_NE(out, nullptr);
        const std::string sealed(out);
        EXPECT_EQ(out[c.characters], '\0');
        lib().free_dll();
        ASSERT_EQ(sealed.size(), c.characters);
        EXPECT_EQ(std::count(sealed.begin(), sealed.end(), '='), c.padding);
        EXPECT_EQ(sealed.substr(c.characters - c.padding), std::string(c.padding, '='));
        EXPECT_EQ(base64_decode(sealed).size(), c.n + 16);
    }
}

TEST_F(ExportsTest, SealingIsDeterministic) {
    for (const std::string& text :
         {std::string("a"), std::string("attack at dawn"), std::string(1000, 'z')}) {
        EXPECT_EQ(seal(text), seal(text));
    }
    EXPECT_NE(seal("attack at dawn"), seal("attack at dusk"));
}

TEST_F(ExportsTest, EmptyTextGivesNullWithoutLogLine) {
    EXPECT_EQ(lib().zr_encrypt(""), nullptr);
    EXPECT_EQ(lib().zr_encrypt(nullptr), nullptr);
    lib().free_dll();
    EXPECT_EQ(test::agent_log_messages(), messages{});
}

TEST_F(ExportsTest, TwoSealsWithoutFreeDLL) {
    lib().free_dll();
    lib().free_dll();  // nothing held: does nothing
    char* first = lib().zr_encrypt("first");
    ASSERT_NE(first, nullptr);
    const std::string first_text = first;
    char* second = lib().zr_encrypt("second");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(std::string(first), first_text) << "the displaced buffer still reads";
    const std::string second_text = second;
    lib().free_dll();  // releases the second buffer only
    EXPECT_EQ(open(first, 5), "first");
    EXPECT_EQ(open(second_text, 6), "second");
    // The library never frees a buffer that a later call displaced from its
    // slot, and a host that follows the calling protocol never displaces one;
    // this test did on purpose, so it frees that buffer itself (the library
    // and the test share one C heap).
    std::free(first);
}

TEST_F(ExportsTest, TextsThatDoNotOpenGiveAnEmptyText) {
    const std::string text = "a text of some length";
    const std::string sealed = seal(text);
    const std::string envelope = base64_decode(sealed);
    ASSERT_EQ(envelope.size(), text.size() + 16);
    // Every byte of tag and ciphertext, each changed in one bit and in all.
    for (std::size_t offset = 0; offset < envelope.size(); ++offset) {
        for (const unsigned mask : {0x01u, 0x80u, 0xffu}) {
            std::string changed = envelope;
            changed[offset] = static_cast<char>(changed[offset] ^ mask);
            ASSERT_EQ(open(encode(changed), text.size()), "")
                << "offset " << offset << " mask " << mask;
        }
    }
    for (const std::size_t length :
         {std::size_t{0}, std::size_t{1}, text.size() - 1, text.size() + 1, text.size() + 100}) {
        EXPECT_EQ(open(sealed, length), "") << "length " << length;
    }
    EXPECT_EQ(open(sealed.c_str(), INT32_MAX), "");
    EXPECT_EQ(open(sealed.c_str(), 1 << 29), "");
    // The tag of this text with the ciphertext of another of the same length.
    const std::string other = base64_decode(seal("a text of some lengtH"));
    EXPECT_EQ(open(encode(envelope.substr(0, 16) + other.substr(16)), text.size()), "");
    EXPECT_EQ(open(encode(other.substr(0, 16) + envelope.substr(16)), text.size()), "");
    EXPECT_EQ(test::agent_log_messages(), messages{});
}

// zeros_of tells whether the result of opening sealed_text with length is
// an empty text in length + 1 zero bytes, all of which a host may read.
bool zeros_of(const char* sealed_text, std::int32_t length) {
    const char* out = lib().zr_decrypt(sealed_text, length);
    bool zero = out != nullptr;
    for (std::int32_t i = 0; zero && i <= length; ++i) {
        zero = out[i] == '\0';
    }
    lib().free_dll();
    return zero;
}

// Whatever keeps a text from opening, the host gets the same: length + 1 zero
// bytes for a length below 2^29. For a short sealed text with a large length
// they cost only the pages that the host reads.
TEST_F(ExportsTest, TextsThatDoNotOpenGiveLengthPlusOneZeroBytes) {
    const std::string text = "zero bytes";
    const auto n = static_cast<std::int32_t>(text.size());
    const std::string sealed = seal(text);
    std::string changed = base64_decode(sealed);
    changed[0] = static_cast<char>(changed[0] ^ 1);
    struct zeros_case {
        const char* name;
        std::string sealed_text;
        std::int32_t length;
    };
    const zeros_case cases[] = {
        {"tag mismatch", encode(changed), n},
        {"smaller length", sealed, n - 1},
        {"length 0", sealed, 0},
        {"length one too large", sealed, n + 1},
        {"envelope far shorter than 16 + length", sealed, 100000},
        {"3-byte envelope", "QUJD", 5},
        {"tag only", sealed.substr(0, 22) + "==", 1},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(zeros_of(c.sealed_text.c_str(), c.length)) << c.name;
    }
    // The largest such length: the host reads the first and the last byte.
    const std::int32_t largest = (1 << 29) - 1;
    const char* out = lib().zr_decrypt("QUJD", largest);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(out[largest], '\0');
    lib().free_dll();
    EXPECT_EQ(test::agent_log_messages(), messages{});
}

TEST_F(ExportsTest, WhatFollowsThePaddingIsIgnored) {
    for (const std::string text : {"1", "22", "333"}) {
        const std::string sealed = seal(text);
        for (const std::string tail : {"=", "AAAA", "QUJD====", " tail", "\n", "-_", "\x80"}) {
            SCOPED_TRACE("\"" + text + "\" + \"" + tail + "\"");
            // Without padding, decoding runs on into alphabet characters.
            const bool padded = sealed.back() == '=';
            const std::string tampered = sealed + (padded ? "" : "=") + tail;
            EXPECT_EQ(open(tampered, text.size()), text);
        }
    }
}

TEST_F(ExportsTest, DecryptInputEmpty) {
    const std::string sealed = seal("x");
    for (const char* input : {"", "!", "A", "=", "==QUJD", "-AAAA", " AAAA", "\xc3\xa9t\xc3\xa9"}) {
        SCOPED_TRACE(std::string("\"") + input + "\"");
        test::remove_agent_log();
        EXPECT_EQ(open(input, 1), "(null)");
        EXPECT_EQ(test::agent_log_messages(), messages{"decrypt input empty!"});
    }
    test::remove_agent_log();
    EXPECT_EQ(open(nullptr, 1), "(null)");
    EXPECT_EQ(test::agent_log_messages(), messages{"decrypt input empty!"});

    // A negative length fails before anything is decoded.
    for (const char* input : {"", static_cast<const char*>(nullptr), sealed.c_str()}) {
        test::remove_agent_log();
        EXPECT_EQ(open(input, -1), "(null)");
        EXPECT_EQ(test::agent_log_messages(), messages{"in malloc fail!"});
    }
}

#if defined(CORVEL_HAVE_OPENSSL)

using test::openssl_base64;
using test::openssl_envelope;

std::vector<std::size_t> differential_lengths() {
    std::vector<std::size_t> lengths;
    for (std::size_t n = 1; n <= 80; ++n) {
        lengths.push_back(n);
    }
    for (const std::size_t n : {255u, 256u, 257u, 748u, 749u, 750u, 751u, 1024u, 4096u, 10000u}) {
        lengths.push_back(n);
    }
    std::mt19937 rng(20240506);
    std::uniform_int_distribution<std::size_t> any_length(1, 6000);
    for (int i = 0; i < 150; ++i) {
        lengths.push_back(any_length(rng));
    }
    return lengths;
}

std::string random_text(std::mt19937& rng, std::size_t n) {
    std::uniform_int_distribution<int> byte(1, 255);
    std::string text(n, '\0');
    for (auto& c : text) {
        c = static_cast<char>(byte(rng));
    }
    return text;
}

TEST_F(ExportsTest, SealedTextEqualsOpenSslSealing) {
    ASSERT_EQ(test::build_key().size(), 16u);
    ASSERT_EQ(test::siv_key().size(), CORVEL_MODE_SIV ? 32u : 0u);
    std::mt19937 rng(1);
    for (const std::size_t n : differential_lengths()) {
        const std::string text = random_text(rng, n);
        ASSERT_EQ(seal(text), openssl_base64(openssl_envelope(text))) << "n = " << n;
    }
}

TEST_F(ExportsTest, OpensWhatOpenSslSealed) {
    std::mt19937 rng(2);
    for (const std::size_t n : differential_lengths()) {
        const std::string text = random_text(rng, n);
        ASSERT_EQ(open(openssl_base64(openssl_envelope(text)), n), text) << "n = " << n;
    }
    // A plaintext may hold zero bytes, which no sealed text from zr_encrypt
    // can: it comes back whole, but reads as the text before the first one.
    const std::string with_zero("before\0after", 12);
    const std::string sealed = openssl_base64(openssl_envelope(with_zero));
    const char* out = lib().zr_decrypt(sealed.c_str(), 12);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(out, 13), with_zero + '\0');
    lib().free_dll();
#if !CORVEL_MODE_SIV
    // The tag of an empty text opens with length 0 as an empty text.
    const char* empty = lib().zr_decrypt(openssl_base64(openssl_envelope("")).c_str(), 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], '\0');
    lib().free_dll();
#endif
    EXPECT_EQ(test::agent_log_messages(), messages{});
}

#endif  // CORVEL_HAVE_OPENSSL

}  // namespace

// Sealing and opening run every primitive.
const kernel_uses test::suite_kernel_uses = {true, true, true};

}  // namespace corvel
