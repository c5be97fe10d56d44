// A rotation build's opening, below the envelope: texts sealed under the
// previous key, mode, IV and AAD (by the engines over stores generated here
// from the previous key file, with masks of their own) open, as do the
// build's own, which are sealed under its own key, mode, IV and AAD; a
// changed tag or ciphertext, or a wrong length, opens under neither key and
// leaves no plaintext behind. Built in rotation builds only.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "build_constants.h"
#include "cipher/gcm_engine.h"
#include "cipher/sealing.h"
#include "cipher/siv_engine.h"
#include "encoding/base64.h"
#include "interface/buffer_interface.h"
#include "support/table_store.h"
#include "support/vectors.h"
#include "tablegen/gen_round_tables.h"

namespace corvel {
namespace {

using test::bytes;

constexpr std::uint8_t canary = 0xA5;
constexpr std::size_t guard = 16;

std::uint32_t size32(const bytes& b) {
    return static_cast<std::uint32_t>(b.size());
}

// A build's sealing, by its key file, mode, IV and AAD, over stores
// generated from the key file.
class sealing_of {
public:
    sealing_of(const std::string& key_file, bool siv, bytes iv, bytes aad)
        : siv_(siv), iv_(std::move(iv)), aad_(std::move(aad)) {
        const std::size_t size = siv ? siv_key_size : gcm_key_size;
        bytes key(size);
        std::string error;
        EXPECT_TRUE(read_key_file(key_file, key.data(), size, error)) << error;
        for (std::size_t half = 0; half * 16 < size; ++half) {
            table_randomness r;
            EXPECT_TRUE(fill_os_random(&r, sizeof r));
            gen_round_tables(key.data() + 16 * half, &r, stores_->t[half]);
        }
    }

    // seal writes the tag and then the ciphertext of text.
    bytes seal(const bytes& text) const {
        bytes envelope(16 + text.size());
        const table_block first{&stores_->t[0]};
        if (siv_) {
            const siv_component ad[] = {{aad_.data(), size32(aad_)}};
            EXPECT_EQ(siv_encrypt_with(first, table_block{&stores_->t[1]}, ad, 1, text.data(),
                                       size32(text), envelope.data(), envelope.data() + 16),
                      0);
        } else {
            EXPECT_EQ(gcm_encrypt_with(first, iv_.data(), size32(iv_), text.data(), size32(text),
                                       envelope.data() + 16, aad_.data(), size32(aad_),
                                       envelope.data(), 16),
                      0);
        }
        return envelope;
    }

private:
    struct holder {
        table_store t[2];
    };
    std::unique_ptr<holder> stores_ = std::make_unique<holder>();
    bool siv_;
    bytes iv_;
    bytes aad_;
};

bool canary_from(const bytes& b, std::size_t from) {
    for (std::size_t i = from; i < b.size(); ++i) {
        if (b[i] != canary) {
            return false;
        }
    }
    return true;
}

TEST(RotationOpen, BothKeysOpenAndNeitherOpensAChangedText) {
    const sealing_of previous(CORVEL_PREVIOUS_KEY_FILE_PATH, CORVEL_PREVIOUS_MODE_SIV != 0,
                              test::from_hex(CORVEL_PREVIOUS_TEST_IV),
                              test::from_hex(CORVEL_PREVIOUS_TEST_AAD));
    // The build seals with its own key, mode, IV and AAD, never the previous
    // build's.
    const sealing_of current(test::build_key_file(), CORVEL_MODE_SIV != 0, test::build_iv(),
                             test::build_aad());
    std::mt19937 rng(23);
    // What a failed open leaves: a siv attempt, under either key, clears the
    // plaintext it decrypted; gcm writes none before its tag matched.
    const std::uint8_t left = CORVEL_MODE_SIV || CORVEL_PREVIOUS_MODE_SIV ? 0 : 0x5A;
    for (const std::size_t n : {1u, 15u, 16u, 17u, 33u, 100u, 749u, 4096u}) {
        SCOPED_TRACE(n);
        bytes pt(n);
        for (auto& b : pt) {
            b = static_cast<std::uint8_t>(rng());
        }
        bytes own(16 + n);
        ASSERT_EQ(seal_bytes(pt.data(), size32(pt), own.data(), own.data() + 16), 0);
        const bytes old = previous.seal(pt);
        ASSERT_NE(own, old) << "the build seals under the previous key";
        ASSERT_EQ(own, current.seal(pt)) << "the build seals with other constants than its own";

        for (const bytes* sealed : {static_cast<const bytes*>(&own), &old}) {
            SCOPED_TRACE(sealed == &own ? "the build key" : "the previous key");
            bytes out(n + guard, canary);
            ASSERT_EQ(open_bytes(sealed->data(), sealed->data() + 16, size32(pt), out.data()), 0);
            EXPECT_TRUE(canary_from(out, n));
            out.resize(n);
            EXPECT_EQ(out, pt);

            for (const std::size_t at :
                 {std::size_t{0}, std::size_t{15}, std::size_t{16}, 15 + n}) {
                bytes changed = *sealed;
                changed[at] ^= 0x40;
                out.assign(n, 0x5A);
                EXPECT_NE(open_bytes(changed.data(), changed.data() + 16, size32(pt), out.data()),
                          0)
                    << "changed at " << at;
                EXPECT_EQ(out, bytes(n, left)) << "changed at " << at;
            }
            // One byte short, and one byte more of a longer envelope.
            bytes longer = *sealed;
            longer.push_back(0);
            for (const auto& [envelope, length] :
                 {std::pair{*sealed, n - 1}, std::pair{longer, n + 1}}) {
                out.assign(length + guard, 0x5A);
                EXPECT_NE(open_bytes(envelope.data(), envelope.data() + 16,
                                     static_cast<std::uint32_t>(length), out.data()),
                          0)
                    << "length " << length;
                EXPECT_EQ(bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(length)),
                          bytes(length, left))
                    << "length " << length;
                EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(length),
                                        out.end(), [](std::uint8_t b) { return b == 0x5A; }));
            }
        }
    }
}

// The buffer interface opens in place in the caller's buffer: a text of the
// previous key must open after the build key's failed attempt, which in a
// siv build has cleared that buffer; a changed text leaves it zero.
TEST(RotationOpen, BufferInterfaceOpensBothKeysInPlace) {
    const sealing_of previous(CORVEL_PREVIOUS_KEY_FILE_PATH, CORVEL_PREVIOUS_MODE_SIV != 0,
                              test::from_hex(CORVEL_PREVIOUS_TEST_IV),
                              test::from_hex(CORVEL_PREVIOUS_TEST_AAD));
    std::mt19937 rng(24);
    for (const std::size_t n : {0u, 1u, 2u, 3u, 17u, 749u, 5000u}) {
        SCOPED_TRACE(n);
        bytes pt(n);
        for (auto& b : pt) {
            b = static_cast<std::uint8_t>(rng());
        }
        std::string own(sealed_size(n), '\0');
        std::size_t written = 0;
        ASSERT_EQ(seal_to(pt.data(), n, own.data(), own.size(), &written), ZR_OK);
        own.resize(written);
        const bytes old_envelope = previous.seal(pt);
        const std::string old = base64_encode(old_envelope.data(), size32(old_envelope));
        for (const std::string* sealed : {static_cast<const std::string*>(&own), &old}) {
            SCOPED_TRACE(sealed == &own ? "the build key" : "the previous key");
            bytes out(n + guard, canary);
            ASSERT_EQ(open_to(sealed->data(), sealed->size(), out.data(), out.size(), &written),
                      ZR_OK);
            EXPECT_EQ(written, n);
            EXPECT_TRUE(canary_from(out, n));
            out.resize(n);
            EXPECT_EQ(out, pt);
            std::string changed = *sealed;
            changed[changed.size() / 2] = changed[changed.size() / 2] == 'A' ? 'B' : 'A';
            out.assign(n + guard, canary);
            EXPECT_EQ(open_to(changed.data(), changed.size(), out.data(), out.size(), &written),
                      ZR_NOT_OPENED);
            EXPECT_EQ(bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n)),
                      bytes(n, 0));
            EXPECT_TRUE(canary_from(out, n));
        }
    }
}

}  // namespace
}  // namespace corvel
