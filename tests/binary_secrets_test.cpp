// The built library file must hold no copy of the build key (in a siv build
// neither half), of any round key, or of the S-box: they exist only inside the generator's run.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/vectors.h"
#include "tablegen/gen_round_tables.h"

namespace corvel {
namespace {

bool contains(const std::string& haystack, const std::uint8_t* needle, std::size_t size) {
    const std::string n(reinterpret_cast<const char*>(needle), size);
    return haystack.find(n) != std::string::npos;
}

// The keys whose stores the library carries: the build key of a gcm build,
// K1 and K2 of a siv build.
std::vector<test::bytes> store_keys() {
    const test::bytes siv = test::siv_key();
    if (siv.empty()) {
        return {test::build_key()};
    }
    return {test::bytes(siv.begin(), siv.begin() + 16), test::bytes(siv.begin() + 16, siv.end())};
}

void expect_no_hex(const std::string& image, const std::string& hex, const std::string& what) {
    EXPECT_EQ(image.find(hex), std::string::npos) << what << "'s hex text found";
    std::string upper = hex;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    EXPECT_EQ(image.find(upper), std::string::npos) << what << "'s hex text found";
}

TEST(BinarySecrets, LibraryHoldsNoKeyRoundKeyOrSbox) {
    const std::string image = test::read_file(test::library_path());
    const std::vector<test::bytes> keys = store_keys();
    ASSERT_GT(image.size(), 163840u * keys.size()) << "the library carries its 160 KiB stores";
    if (keys.size() == 2) {
        expect_no_hex(image, test::to_hex(test::siv_key()), "the whole siv key");
    }
    for (std::size_t k = 0; k < keys.size(); ++k) {
        const test::bytes& key = keys[k];
        SCOPED_TRACE(keys.size() == 1 ? "the build key" : k == 0 ? "K1" : "K2");
        ASSERT_EQ(key.size(), 16u);
        std::uint8_t round_keys[11][16];
        expand_key(key.data(), round_keys);
        for (int n = 0; n < 11; ++n) {
            EXPECT_FALSE(contains(image, round_keys[n], 16)) << "round key " << n << " found";
            // Also as four big-endian words, the other common way to hold a schedule.
            std::uint8_t swapped[16];
            for (int b = 0; b < 16; ++b) {
                swapped[b] = round_keys[n][(b & ~3) + 3 - (b & 3)];
            }
            EXPECT_FALSE(contains(image, swapped, 16))
                << "round key " << n << " found, byte-swapped";
        }
        expect_no_hex(image, test::to_hex(key), "the key");
    }

    // The S-box, whole and as its first 32 bytes (a partial table would still leak it).
    std::uint8_t sbox[256];
    for (int x = 0; x < 256; ++x) {
        sbox[x] = sbox_value(static_cast<std::uint8_t>(x));
    }
    EXPECT_FALSE(contains(image, sbox, 32)) << "S-box found";
    std::uint8_t inverse[256];
    for (int x = 0; x < 256; ++x) {
        inverse[sbox[x]] = static_cast<std::uint8_t>(x);
    }
    EXPECT_FALSE(contains(image, inverse, 32)) << "inverse S-box found";
    // An S-box widened to 32-bit entries.
    std::uint8_t wide[64] = {};
    for (int x = 0; x < 16; ++x) {
        wide[4 * x] = sbox[x];
    }
    EXPECT_FALSE(contains(image, wide, sizeof wide)) << "widened S-box found";
}

}  // namespace
}  // namespace corvel
