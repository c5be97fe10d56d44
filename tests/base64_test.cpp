// The Base64 codec: RFC 4648 vectors both ways, the lenient decoder's stopping
// rules, round trips, the buffer functions against independent references at
// every length, offset and stop, and independence from the C locale. Every
// case runs once per kernel; a kernel this processor lacks is skipped.
#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "encoding/base64.h"
#include "platform/kernel_table.h"
#include "support/reference_base64.h"
#include "support/vectors.h"

namespace corvel {
namespace {

using test::bytes;

std::string as_string(const bytes& b) {
    return std::string(b.begin(), b.end());
}

std::string encode(const bytes& b) {
    return base64_encode(b.data(), static_cast<std::uint32_t>(b.size()));
}

using test::reference_decode;
using test::reference_encode;

constexpr char canary = '#';
constexpr std::size_t canary_size = 16;

// Runs base64_encode_to on a copy of data at offset in a heap block that
// ends where the data ends (so a read past it shows under AddressSanitizer)
// into a buffer with a canary behind the encoded size.
std::string encode_to(const bytes& data, std::size_t offset = 0) {
    const std::size_t n = data.size();
    const std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[offset + n == 0 ? 1 : offset + n]);
    std::uint8_t* in = offset + n == 0 ? nullptr : block.get() + offset;
    if (n != 0) {
        std::memcpy(in, data.data(), n);
    }
    const std::size_t size = base64_encoded_size(n);
    std::vector<char> out(size + canary_size, canary);
    base64_encode_to(in, n, out.data());
    for (std::size_t i = size; i < out.size(); ++i) {
        EXPECT_EQ(out[i], canary) << "written past the encoding at " << i;
    }
    return std::string(out.data(), size);
}

// Runs base64_decode_to on a copy of text at offset in a heap block that ends
// where the text ends into a buffer of the documented room and a canary;
// nothing past the count returned may change.
std::string decode_to(const std::string& text, std::size_t offset = 0) {
    const std::size_t n = text.size();
    const std::unique_ptr<char[]> block(new char[offset + n == 0 ? 1 : offset + n]);
    char* in = offset + n == 0 ? nullptr : block.get() + offset;
    if (n != 0) {
        std::memcpy(in, text.data(), n);
    }
    const std::size_t room = n / 4 * 3 + 2;
    std::vector<std::uint8_t> out(room + canary_size, canary);
    const std::size_t written = base64_decode_to(in, n, out.data());
    EXPECT_LE(written, room);
    for (std::size_t i = written; i < out.size(); ++i) {
        EXPECT_EQ(out[i], canary) << "written past the result at " << i;
    }
    return std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(written));
}

// Each test of these suites runs once per kernel, with that kernel selected.
class kernel_test : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (!kernel_available(kernel_op::base64, GetParam())) {
            GTEST_SKIP() << "this processor cannot run the kernel";
        }
        saved_ = kernel_name(active_kernels(), kernel_op::base64);
        ASSERT_TRUE(pin_kernel(kernel_op::base64, GetParam()));
        ASSERT_EQ(kernel_name(active_kernels(), kernel_op::base64), GetParam());
    }
    void TearDown() override { pin_kernel(kernel_op::base64, saved_); }

    // on_portable is what f returns with the portable kernel selected, the
    // byte-for-byte reference of the vector kernels.
    template <typename F>
    auto on_portable(F f) {
        pin_kernel(kernel_op::base64, "portable");
        auto result = f();
        pin_kernel(kernel_op::base64, GetParam());
        EXPECT_EQ(kernel_name(active_kernels(), kernel_op::base64), GetParam());
        return result;
    }

    std::string saved_ = "portable";
};

std::string kernel_param_name(const ::testing::TestParamInfo<std::string>& info) {
    return info.param;
}

// Every Base64 kernel of the build's records, each once.
std::vector<std::string> all_kernels() {
    std::vector<const char*> names(kernel_record_count);
    names.resize(distinct_kernels(kernel_op::base64, names.data()));
    return std::vector<std::string>(names.begin(), names.end());
}

#define CORVEL_KERNEL_SUITE(suite)       \
    class suite : public kernel_test {}; \
    INSTANTIATE_TEST_SUITE_P(Kernels, suite, ::testing::ValuesIn(all_kernels()), kernel_param_name)

CORVEL_KERNEL_SUITE(Base64Rfc4648);
CORVEL_KERNEL_SUITE(Base64BufferFunctions);
CORVEL_KERNEL_SUITE(Base64WideSteps);
CORVEL_KERNEL_SUITE(Base64Decode);
CORVEL_KERNEL_SUITE(Base64RoundTrip);
CORVEL_KERNEL_SUITE(Base64Locale);

TEST_P(Base64Rfc4648, VectorsBothWays) {
    const auto doc = test::read_json("rfc4648_base64.json");
    ASSERT_EQ(doc.at("tests").size(), 7u);
    for (const auto& t : doc.at("tests")) {
        const std::string input = t.at("input");
        const bytes raw = test::from_hex(t.at("input_hex"));
        const std::string text = t.at("base64");
        SCOPED_TRACE("\"" + input + "\"");
        ASSERT_EQ(as_string(raw), input);
        EXPECT_EQ(encode(raw), text);
        EXPECT_EQ(base64_decode(text), input);
        EXPECT_EQ(encode_to(raw), text);
        EXPECT_EQ(decode_to(text), input);
    }
}

TEST(Base64EncodedSize, FourCharactersPerStartedGroup) {
    const std::size_t cases[][2] = {
        {0, 0}, {1, 4}, {2, 4}, {3, 4}, {4, 8}, {749 + 16, 1020}, {0xFFFFFFFFu, 0x155555554u}};
    for (const auto& c : cases) {
        EXPECT_EQ(base64_encoded_size(c[0]), c[1]) << c[0];
    }
}

// Every length up to a few unrolled blocks, each at several offsets in its
// buffer, against the reference encoder; and the decoder back.
TEST_P(Base64BufferFunctions, EncodeMatchesReferenceAtEveryLengthAndOffset) {
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> byte(0, 255);
    bytes pool(600);
    for (auto& b : pool) {
        b = static_cast<std::uint8_t>(byte(rng));
    }
    for (std::size_t n = 0; n <= 200; ++n) {
        for (std::size_t offset = 0; offset < 8; ++offset) {
            const bytes data(pool.begin() + static_cast<std::ptrdiff_t>(offset * 37),
                             pool.begin() + static_cast<std::ptrdiff_t>(offset * 37 + n));
            const std::string text = encode_to(data);
            ASSERT_EQ(text, reference_encode(data)) << n << " bytes, offset " << offset;
            ASSERT_EQ(decode_to(text), as_string(data)) << n << " bytes, offset " << offset;
        }
    }
}

// Random alphabet text of every length up to 100, cut at every position by
// each kind of byte that ends the data, against the reference decoder.
TEST_P(Base64BufferFunctions, DecodeMatchesReferenceAtEveryStop) {
    using namespace std::string_literals;
    const std::string stoppers = "= \n\r\t-_.\x7F\x80\xC3\xFF\0"s;
    std::mt19937 rng(10);
    std::uniform_int_distribution<std::size_t> pick(0, 63);
    for (std::size_t n = 0; n <= 100; ++n) {
        std::string text;
        for (std::size_t i = 0; i < n; ++i) {
            text += base64_alphabet[pick(rng)];
        }
        ASSERT_EQ(decode_to(text), reference_decode(text)) << text;
        for (std::size_t stop = 0; stop < n; ++stop) {
            for (const char s : stoppers) {
                std::string cut = text;
                cut[stop] = s;
                ASSERT_EQ(decode_to(cut), reference_decode(cut))
                    << "length " << n << ", byte " << int{static_cast<unsigned char>(s)} << " at "
                    << stop;
            }
        }
    }
}

// Every byte value at each position of the first three 64-character steps
// and a group more, in a text that goes on behind it and in one that ends
// shortly after it (so that the stop also falls into a short last step and a
// partial last group): alphabet characters decode to their value there,
// anything else ends the data, as in the portable kernel and the reference.
TEST_P(Base64BufferFunctions, EveryByteValueAtEveryPositionOfThreeSteps) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<std::size_t> pick(0, 63);
    std::string base;
    for (std::size_t i = 0; i < 3 * 64 + 4 + 40; ++i) {
        base += base64_alphabet[pick(rng)];
    }
    for (std::size_t at = 0; at < 3 * 64 + 4; ++at) {
        for (const std::size_t length : {base.size(), at + 1 + at % 7}) {
            for (int b = 0; b < 256; ++b) {
                std::string text = base.substr(0, length);
                text[at] = static_cast<char>(b);
                const std::string expected = reference_decode(text);
                ASSERT_EQ(decode_to(text), expected)
                    << "byte " << b << " at " << at << ", length " << length;
                ASSERT_EQ(on_portable([&] { return decode_to(text); }), expected)
                    << "portable: byte " << b << " at " << at << ", length " << length;
            }
        }
    }
}

// Every length up to 300 from every offset up to 63 within its buffer, for
// the encoder and the decoder (a prefix of a padded text, so partial last
// groups and the padding itself are among them): the same bytes as the
// portable kernel, and that the same as the reference.
TEST_P(Base64WideSteps, EveryLengthFromEveryOffsetMatchesPortable) {
    std::mt19937 rng(12);
    std::uniform_int_distribution<int> byte(0, 255);
    bytes pool(300);
    for (auto& b : pool) {
        b = static_cast<std::uint8_t>(byte(rng));
    }
    const std::string padded = reference_encode(bytes(pool.begin(), pool.begin() + 224));
    ASSERT_EQ(padded.size(), 300u);
    for (std::size_t n = 0; n <= 300; ++n) {
        const bytes data(pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(n));
        const std::string text = padded.substr(0, n);
        const std::string portable_text = on_portable([&] { return encode_to(data); });
        const std::string portable_bytes = on_portable([&] { return decode_to(text); });
        ASSERT_EQ(portable_text, reference_encode(data)) << n;
        ASSERT_EQ(portable_bytes, reference_decode(text)) << n;
        for (std::size_t offset = 0; offset < 64; ++offset) {
            ASSERT_EQ(encode_to(data, offset), portable_text) << n << " bytes, offset " << offset;
            ASSERT_EQ(decode_to(text, offset), portable_bytes)
                << n << " characters, offset " << offset;
        }
    }
}

TEST(Base64Alphabet, IsTheStandardTable) {
    std::string expected;
    for (char c = 'A'; c <= 'Z'; ++c)
        expected += c;
    for (char c = 'a'; c <= 'z'; ++c)
        expected += c;
    for (char c = '0'; c <= '9'; ++c)
        expected += c;
    expected += "+/";
    EXPECT_EQ(base64_alphabet, expected);
}

struct lenient_case {
    const char* name;
    std::string text;
    std::string bytes;
};

TEST_P(Base64Decode, LenientCases) {
    using namespace std::string_literals;
    const lenient_case cases[] = {
        {"empty", "", ""},
        {"no padding", "Zm9vYg", "foob"},
        {"single leftover dropped", "Zm9vY", "foo"},
        {"lone character", "Z", ""},
        {"space ends the data", "Zm9v YmFy", "foo"},
        {"line break ends the data", "Zm9v\nYmFy", "foo"},
        {"CR LF ends the data", "Zm9v\r\nYmFy", "foo"},
        {"trailing line break", "Zm9vYmFy\n", "foobar"},
        {"NUL ends the data", "Zm9v\0YmFy"s, "foo"},
        {"= in the middle", "Zm9=YmFy", "fo"},
        {"= first", "=Zm9v", ""},
        {"text after padding ignored", "Zg==Zm9v", "f"},
        {"non-zero trailing bits", "Zh==", "f"},
        {"non-zero trailing bits, two bytes", "Zm9=", "fo"},
        {"URL-safe - ends the data", "Zm-v", "f"},
        {"URL-safe _ ends the data", "Zm9v_mFy", "foo"},
        {"last two alphabet characters", "+/8=", "\xFB\xFF"},
        {"byte above 0x7F ends the data", "Zm9v\xC3\xA9YmFy", "foo"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64_decode(c.text), c.bytes) << c.name;
    }
    EXPECT_EQ(encode({0xFB, 0xFF}), "+/8=");
}

// Every byte value: the alphabet characters are accepted and decode to their
// position; every other byte (and "=") ends the data.
void check_every_byte() {
    for (int b = 0; b < 256; ++b) {
        const auto c = static_cast<unsigned char>(b);
        const std::size_t position = base64_alphabet.find(static_cast<char>(c));
        const bool in_alphabet = position != std::string::npos;
        EXPECT_EQ(is_base64_char(c), in_alphabet) << "byte " << b;
        const std::string text = "Zm9v" + std::string(1, static_cast<char>(c)) + "AAA";
        if (in_alphabet) {
            // The character's six bits are the top bits of the fourth byte.
            const std::string expected =
                "foo" + std::string(1, static_cast<char>(position << 2)) + std::string(2, '\0');
            EXPECT_EQ(base64_decode(text), expected) << "byte " << b;
        } else {
            EXPECT_EQ(base64_decode(text), "foo") << "byte " << b;
        }
    }
}

TEST_P(Base64Decode, EveryByteValue) {
    check_every_byte();
}

TEST_P(Base64RoundTrip, RandomBytesOfEveryLength) {
    std::mt19937 rng(20240605);
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::size_t n = 0; n <= 300; ++n) {
        bytes data(n);
        for (auto& b : data) {
            b = static_cast<std::uint8_t>(byte(rng));
        }
        const std::string text = encode(data);
        EXPECT_EQ(text.size(), (n + 2) / 3 * 4) << n;
        EXPECT_EQ(text, reference_encode(data)) << n;
        EXPECT_EQ(base64_decode(text), as_string(data)) << n;
    }
}

// All 256 byte values, shifted by 0, 1 and 2 bytes so that each value falls
// in every position of a 3-byte group.
TEST_P(Base64RoundTrip, All256ByteValuesAtEachOffset) {
    for (std::size_t offset = 0; offset < 3; ++offset) {
        bytes data(offset, 0xA5);
        for (int b = 0; b < 256; ++b) {
            data.push_back(static_cast<std::uint8_t>(b));
        }
        const std::string text = encode(data);
        EXPECT_EQ(text, reference_encode(data)) << offset;
        EXPECT_EQ(base64_decode(text), as_string(data)) << offset;
    }
}

// Sets the "C" locale back however the test ends.
struct c_locale_guard {
    ~c_locale_guard() { std::setlocale(LC_ALL, "C"); }
};

TEST_P(Base64Locale, LocaleWithWiderIsalnumDoesNotWidenDecoder) {
    c_locale_guard guard;
    const char* candidates[] = {"en_US.ISO-8859-1",
                                "de_DE.ISO-8859-1",
                                "en_US.ISO8859-1",
                                "de_DE.ISO8859-1",
                                "English_United States.1252",
                                "German_Germany.1252",
                                ".1252",
                                "C.UTF-8",
                                "en_US.UTF-8"};
    for (const char* name : candidates) {
        if (std::setlocale(LC_ALL, name) == nullptr) {
            continue;
        }
        std::string wide;  // bytes above 0x7F that this locale calls alphanumeric
        for (int b = 0x80; b < 256; ++b) {
            if (std::isalnum(b)) {
                wide += static_cast<char>(b);
            }
        }
        if (wide.empty()) {
            continue;
        }
        SCOPED_TRACE(name);
        for (char c : wide) {
            const auto u = static_cast<unsigned char>(c);
            EXPECT_FALSE(is_base64_char(u)) << "byte " << int{u};
            EXPECT_EQ(base64_decode("Zm9v" + std::string(1, c) + "YmFy"), "foo")
                << "byte " << int{u};
            EXPECT_EQ(base64_decode("Zm9vY" + std::string(1, c) + "mFy"), "foo")
                << "byte " << int{u};
        }
        check_every_byte();
        return;
    }
    GTEST_SKIP() << "no locale available whose isalnum accepts a byte above 0x7F";
}

}  // namespace
}  // namespace corvel
