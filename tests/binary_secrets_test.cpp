// The built library file must hold no copy of the build key (in a siv build
// neither half), of any round key, or of the S-box: they exist only inside the generator's run.
//
// CORVEL_SCAN_LIBRARY and CORVEL_SCAN_KEY_FILES (key file paths separated by
// ';', each of a gcm or a siv key) make the suite scan another build's
// library for those keys instead: a rotation build for both of its keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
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

// A key file's whole key, of a siv key (32 bytes) or a gcm key (16 bytes).
test::bytes read_any_key(const std::string& path) {
    std::string error;
    for (const std::size_t size : {siv_key_size, gcm_key_size}) {
        test::bytes key(size);
        if (read_key_file(path, key.data(), size, error)) {
            return key;
        }
    }
    ADD_FAILURE() << "cannot read the key file: " << error;
    return {};
}

// The whole keys of the library scanned: the build's own, or those named by
// CORVEL_SCAN_KEY_FILES.
std::vector<test::bytes> whole_keys() {
    const char* files = std::getenv("CORVEL_SCAN_KEY_FILES");
    if (std::getenv("CORVEL_SCAN_LIBRARY") == nullptr || files == nullptr) {
        const test::bytes siv = test::siv_key();
        return {siv.empty() ? test::build_key() : siv};
    }
    std::vector<test::bytes> keys;
    std::istringstream list(files);
    for (std::string path; std::getline(list, path, ';');) {
        if (!path.empty()) {
            keys.push_back(read_any_key(path));
        }
    }
    return keys;
}

// The keys whose stores the library carries: the build key of a gcm build,
// K1 and K2 of a siv build, for each whole key.
std::vector<test::bytes> store_keys(const std::vector<test::bytes>& whole) {
    std::vector<test::bytes> keys;
    for (const test::bytes& key : whole) {
        for (std::size_t at = 0; at + 16 <= key.size(); at += 16) {
            keys.emplace_back(key.begin() + static_cast<std::ptrdiff_t>(at),
                              key.begin() + static_cast<std::ptrdiff_t>(at + 16));
        }
    }
    return keys;
}

std::string scanned_library() {
    const char* other = std::getenv("CORVEL_SCAN_LIBRARY");
    return other != nullptr ? other : test::library_path();
}

void expect_no_hex(const std::string& image, const std::string& hex, const std::string& what) {
    EXPECT_EQ(image.find(hex), std::string::npos) << what << "'s hex text found";
    std::string upper = hex;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    EXPECT_EQ(image.find(upper), std::string::npos) << what << "'s hex text found";
}

TEST(BinarySecrets, LibraryHoldsNoKeyRoundKeyOrSbox) {
    const std::string image = test::read_file(scanned_library());
    const std::vector<test::bytes> whole = whole_keys();
    const std::vector<test::bytes> keys = store_keys(whole);
    ASSERT_FALSE(keys.empty());
    ASSERT_GT(image.size(), 163840u * keys.size()) << "the library carries its 160 KiB stores";
    for (const test::bytes& key : whole) {
        if (key.size() == siv_key_size) {
            expect_no_hex(image, test::to_hex(key), "a whole siv key");
        }
    }
    for (std::size_t k = 0; k < keys.size(); ++k) {
        const test::bytes& key = keys[k];
        SCOPED_TRACE("the " + std::to_string(k + 1) + ". AES key of " +
                     std::to_string(keys.size()));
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
