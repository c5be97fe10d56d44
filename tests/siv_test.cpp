// The AES-SIV engine over tables generated at test time from each key: the
// examples of RFC 5297 Appendix A, every byte of their output changed and
// their length cut or grown, the counter's start and increment, in-place use,
// and (with OpenSSL) agreement with OpenSSL's AES-128-SIV over random keys,
// texts and associated-data vectors of many lengths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "build_constants.h"
#include "cipher/block_function.h"
#include "cipher/gcm_engine.h"
#include "cipher/sealing.h"
#include "cipher/siv_engine.h"
#include "support/reference_block.h"
#include "support/table_store.h"
#include "support/vectors.h"
#if CORVEL_MODE_SIV
#include "cipher/siv.h"
#endif
#include "tablegen/gen_round_tables.h"

#if defined(CORVEL_HAVE_OPENSSL)
#include <openssl/evp.h>
#endif

namespace corvel {
namespace {

using test::bytes;
using test::from_hex;
using test::to_hex;

constexpr std::uint8_t canary = 0xA5;
constexpr std::size_t guard = 16;

// The two stores of a 32-byte key K1 || K2: K1 for S2V, K2 for counter mode.
struct siv_tables {
    table_store mac;
    table_store ctr;
    table_block mac_block() const { return {&mac}; }
    table_block ctr_block() const { return {&ctr}; }
};

std::unique_ptr<siv_tables> make_tables(const bytes& key, bool masked) {
    EXPECT_EQ(key.size(), 32u);
    auto t = std::make_unique<siv_tables>();
    table_randomness r;
    EXPECT_TRUE(fill_os_random(&r, sizeof r));
    gen_round_tables(key.data(), masked ? &r : nullptr, t->mac);
    EXPECT_TRUE(fill_os_random(&r, sizeof r));
    gen_round_tables(key.data() + 16, masked ? &r : nullptr, t->ctr);
    return t;
}

std::uint32_t size32(const bytes& b) {
    return static_cast<std::uint32_t>(b.size());
}

std::vector<siv_component> components(const std::vector<bytes>& ad) {
    std::vector<siv_component> c;
    for (const bytes& a : ad) {
        c.push_back({a.data(), size32(a)});
    }
    return c;
}

bool canary_from(const bytes& b, std::size_t from) {
    for (std::size_t i = from; i < b.size(); ++i) {
        if (b[i] != canary) {
            return false;
        }
    }
    return true;
}

// seal returns V || C, and checks that nothing past either output is written.
bytes seal(const siv_tables& t, const std::vector<bytes>& ad, const bytes& pt) {
    const auto c = components(ad);
    bytes v(16 + guard, canary);
    bytes ct(pt.size() + guard, canary);
    EXPECT_EQ(siv_encrypt_with(t.mac_block(), t.ctr_block(), c.data(), c.size(), pt.data(),
                               size32(pt), v.data(), ct.data()),
              0);
    EXPECT_TRUE(canary_from(v, 16));
    EXPECT_TRUE(canary_from(ct, pt.size()));
    bytes out(v.begin(), v.begin() + 16);
    out.insert(out.end(), ct.begin(), ct.begin() + static_cast<std::ptrdiff_t>(pt.size()));
    return out;
}

struct opened {
    int result;
    bytes plaintext;  // all length bytes written, canaries checked past them
};

// open_output opens V || C as a text of output.size() - 16 bytes.
opened open_output(const siv_tables& t, const std::vector<bytes>& ad, const bytes& output) {
    const auto c = components(ad);
    const std::size_t n = output.size() - 16;
    bytes pt(n + guard, canary);
    const int result =
        siv_decrypt_with(t.mac_block(), t.ctr_block(), c.data(), c.size(), output.data(),
                         output.data() + 16, static_cast<std::uint32_t>(n), pt.data());
    EXPECT_TRUE(canary_from(pt, n));
    pt.resize(n);
    return {result, pt};
}

struct rfc_case {
    std::string name;
    bytes key;
    std::vector<bytes> ad;
    bytes pt, output;
};

std::vector<rfc_case> load_rfc_cases() {
    std::vector<rfc_case> cases;
    const auto doc = test::read_json("rfc5297_aes_siv.json");
    for (const auto& c : doc.at("cases")) {
        rfc_case r{c.at("name"),
                   from_hex(c.at("key")),
                   {},
                   from_hex(c.at("plaintext")),
                   from_hex(c.at("output"))};
        for (const auto& a : c.at("ad")) {
            r.ad.push_back(from_hex(a));
        }
        cases.push_back(r);
    }
    EXPECT_EQ(cases.size(), 2u);
    return cases;
}

TEST(SivRfc5297, AppendixAWithPlainAndMaskedTables) {
    for (const rfc_case& c : load_rfc_cases()) {
        SCOPED_TRACE(c.name);
        for (const bool masked : {false, true}) {
            const auto t = make_tables(c.key, masked);
            EXPECT_EQ(to_hex(seal(*t, c.ad, c.pt)), to_hex(c.output)) << "masked=" << masked;
            const opened o = open_output(*t, c.ad, c.output);
            EXPECT_EQ(o.result, 0);
            EXPECT_EQ(o.plaintext, c.pt);
        }
    }
}

// Every bit changed anywhere in V or C, a ciphertext cut short or grown, a
// changed or missing associated-data string, and the other key half: none
// opens, and the plaintext buffer is left all zero.
TEST(SivRfc5297, ChangedOutputsDoNotOpenAndLeaveNoPlaintext) {
    const bytes zero_pt;
    for (const rfc_case& c : load_rfc_cases()) {
        SCOPED_TRACE(c.name);
        const auto t = make_tables(c.key, true);
        auto expect_refused = [&](const std::vector<bytes>& ad, const bytes& output,
                                  const std::string& what) {
            const opened o = open_output(*t, ad, output);
            EXPECT_EQ(o.result, tag_mismatch) << what;
            EXPECT_EQ(o.plaintext, bytes(output.size() - 16, 0)) << what;
        };
        for (std::size_t i = 0; i < c.output.size(); ++i) {
            for (int bit = 0; bit < 8; ++bit) {
                bytes changed = c.output;
                changed[i] ^= static_cast<std::uint8_t>(1 << bit);
                expect_refused(c.ad, changed,
                               "byte " + std::to_string(i) + " bit " + std::to_string(bit));
            }
        }
        for (const std::size_t n : {std::size_t{0}, std::size_t{1}, c.pt.size() - 1}) {
            expect_refused(c.ad, bytes(c.output.begin(), c.output.begin() + 16 + n),
                           "cut to " + std::to_string(n));
        }
        bytes grown = c.output;
        grown.push_back(0);
        expect_refused(c.ad, grown, "grown by one byte");
        for (std::size_t k = 0; k < c.ad.size(); ++k) {
            std::vector<bytes> ad = c.ad;
            ad[k].back() ^= 1;
            expect_refused(ad, c.output, "associated data " + std::to_string(k) + " changed");
            ad = c.ad;
            ad.erase(ad.begin() + static_cast<std::ptrdiff_t>(k));
            expect_refused(ad, c.output, "associated data " + std::to_string(k) + " missing");
        }
        bytes swapped(c.key.begin() + 16, c.key.end());
        swapped.insert(swapped.end(), c.key.begin(), c.key.begin() + 16);
        const auto other = make_tables(swapped, false);
        const opened o = open_output(*other, c.ad, c.output);
        EXPECT_EQ(o.result, tag_mismatch) << "key halves swapped";
    }
}

// AES-CMAC alone, on the examples of NIST SP 800-38B (the empty message, one
// block, a padded third block, four whole blocks), and the same with the
// xorend of S2V against a copy of the message XORed by hand.
TEST(SivEngine, CmacGivesTheSp800_38bExamples) {
    const bytes key = from_hex("2b7e151628aed2a6abf7158809cf4f3c");
    bytes both = key;
    both.insert(both.end(), key.begin(), key.end());
    const auto t = make_tables(both, true);
    const bytes message = from_hex(
        "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    const struct {
        std::uint32_t length;
        const char* mac;
    } examples[] = {{0, "bb1d6929e95937287fa37d129b756746"},
                    {16, "070a16b46b4d4144f79bdd9dd04a287c"},
                    {40, "dfa66747de9ae63030ca32611497c827"},
                    {64, "51f0bebf7e3b9d92fc49741779363cfe"}};
    cmac_subkeys keys;
    derive_cmac_subkeys(t->mac_block(), keys);
    const bytes end = from_hex("000102030405060708090a0b0c0d0e0f");
    for (const auto& e : examples) {
        SCOPED_TRACE(e.length);
        bytes mac(16);
        cmac(t->mac_block(), keys, message.data(), e.length, nullptr, mac.data());
        EXPECT_EQ(to_hex(mac), e.mac);
        if (e.length >= 16) {
            bytes xored(message.begin(), message.begin() + e.length);
            for (std::size_t b = 0; b < 16; ++b) {
                xored[e.length - 16 + b] ^= end[b];
            }
            bytes expected(16);
            cmac(t->mac_block(), keys, xored.data(), e.length, nullptr, expected.data());
            cmac(t->mac_block(), keys, message.data(), e.length, end.data(), mac.data());
            EXPECT_EQ(mac, expected);
        }
    }
}

// increment_128 adds one to the block as a 128-bit big-endian integer, the
// increment of RFC 5297's counter mode written out.
void increment_128(std::uint8_t* block) {
    for (int i = 15; i >= 0 && ++block[i] == 0; --i) {
    }
}

// The counter starts at V with bits 31 and 63 cleared and then counts in all
// 128 bits. From the largest word a text can start at, 0x7FFFFFFF, a text
// through two chunk edges counts on to 0x80000000 and beyond with no carry
// into byte 11 and no second clearing of bit 31; each V here has the bytes
// next to the cleared bits set, so a wrap or a carry would show.
TEST(SivEngine, CounterStartsAtVWithTwoBitsClearedAndCountsIn128Bits) {
    const auto t = make_tables(load_rfc_cases().at(0).key, true);
    const std::uint32_t length = (2 * siv_ctr_batch + 3) * 16 + 7;
    for (const char* v_hex :
         {"ffffffffffffffffffffffffffffffff", "00000000000000008000000080000000",
          "0123456789abcdeffedcba987ffffff0"}) {
        SCOPED_TRACE(v_hex);
        const bytes v = from_hex(v_hex);
        bytes q = v;
        q[8] &= 0x7F;
        q[12] &= 0x7F;
        bytes expected;
        while (expected.size() < length) {
            bytes block(16);
            aes_encrypt_block_with(t->ctr, q.data(), block.data());
            expected.insert(expected.end(), block.begin(), block.end());
            increment_128(q.data());
        }
        expected.resize(length);  // a short last block takes the leading keystream bytes
        const bytes zeros(length, 0);
        bytes keystream(length + guard, canary);
        siv_ctr(t->ctr_block(), v.data(), zeros.data(), length, keystream.data());
        EXPECT_TRUE(canary_from(keystream, length));
        keystream.resize(length);
        const auto differ = std::mismatch(keystream.begin(), keystream.end(), expected.begin());
        EXPECT_TRUE(differ.first == keystream.end())
            << "first wrong byte " << differ.first - keystream.begin();
    }
}

// Every text length from 0 through two whole counter runs and 33 bytes more
// (every block and chunk edge of S2V and counter mode): the table-driven
// block function seals as the plain block-by-block reference does, the text
// opens in place, and one changed bit anywhere makes it fail with the
// plaintext cleared.
TEST(SivEngine, EveryLengthThroughTheChunkEdgesMatchesTheReference) {
    const bytes key = from_hex("fffefdfcfbfaf9f8f7f6f5f4f3f2f1f0f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    const auto t = make_tables(key, true);
    const auto ref_mac = test::reference_over(t->mac);
    const auto ref_ctr = test::reference_over(t->ctr);
    const bytes a = {0x7a, 0x72, 0x31};
    const siv_component ad[] = {{a.data(), size32(a)}};
    const std::uint32_t longest = 2 * siv_ctr_batch * 16 + 33;
    bytes pt(longest);
    for (std::uint32_t i = 0; i < longest; ++i) {
        pt[i] = static_cast<std::uint8_t>(i * 151 + 7);
    }
    for (std::uint32_t n = 0; n <= longest; ++n) {
        SCOPED_TRACE(n);
        bytes v(16), ct(n + guard, canary), v_ref(16), ct_ref(n);
        ASSERT_EQ(siv_encrypt_with(t->mac_block(), t->ctr_block(), ad, 1, pt.data(), n, v.data(),
                                   ct.data()),
                  0);
        ASSERT_EQ(
            siv_encrypt_with(ref_mac, ref_ctr, ad, 1, pt.data(), n, v_ref.data(), ct_ref.data()),
            0);
        ASSERT_TRUE(canary_from(ct, n));
        ct.resize(n);
        ASSERT_EQ(v, v_ref);
        ASSERT_EQ(ct, ct_ref);

        bytes buffer = ct;
        ASSERT_EQ(siv_decrypt_with(t->mac_block(), t->ctr_block(), ad, 1, v.data(), buffer.data(),
                                   n, buffer.data()),
                  0);
        ASSERT_TRUE(std::equal(buffer.begin(), buffer.end(), pt.begin()));

        // The changed bit walks through V and every block of C.
        const std::uint32_t at = (n * 37 + 5) % (16 + n);
        bytes changed_v = v;
        buffer = ct;
        std::uint8_t* target = at < 16 ? &changed_v[at] : &buffer[at - 16];
        *target ^= static_cast<std::uint8_t>(1u << (n % 8));
        ASSERT_EQ(siv_decrypt_with(t->mac_block(), t->ctr_block(), ad, 1, changed_v.data(),
                                   buffer.data(), n, buffer.data()),
                  tag_mismatch)
            << "changed at " << at;
        ASSERT_EQ(buffer, bytes(n, 0));
    }
}

TEST(SivEngine, InPlaceInBothDirections) {
    const rfc_case c = load_rfc_cases().at(1);
    const auto t = make_tables(c.key, true);
    const auto ad = components(c.ad);
    bytes buffer = c.pt;
    bytes v(16);
    ASSERT_EQ(siv_encrypt_with(t->mac_block(), t->ctr_block(), ad.data(), ad.size(), buffer.data(),
                               size32(buffer), v.data(), buffer.data()),
              0);
    bytes output = v;
    output.insert(output.end(), buffer.begin(), buffer.end());
    EXPECT_EQ(to_hex(output), to_hex(c.output));
    ASSERT_EQ(siv_decrypt_with(t->mac_block(), t->ctr_block(), ad.data(), ad.size(), v.data(),
                               buffer.data(), size32(buffer), buffer.data()),
              0);
    EXPECT_EQ(buffer, c.pt);
}

TEST(SivEngine, MoreThan126AssociatedDataStringsAreRefused) {
    const auto t = make_tables(load_rfc_cases().at(0).key, false);
    const bytes a = {1, 2, 3};
    const bytes pt = {4, 5, 6};
    for (const std::size_t count : {126u, 127u, 500u}) {
        SCOPED_TRACE(count);
        const std::vector<siv_component> ad(count, siv_component{a.data(), size32(a)});
        const int expected = count <= siv_max_components ? 0 : siv_too_many_components;
        bytes v(16, canary), ct(3, canary), back(3, canary);
        EXPECT_EQ(siv_encrypt_with(t->mac_block(), t->ctr_block(), ad.data(), ad.size(), pt.data(),
                                   3, v.data(), ct.data()),
                  expected);
        EXPECT_EQ(siv_decrypt_with(t->mac_block(), t->ctr_block(), ad.data(), ad.size(), v.data(),
                                   ct.data(), 3, back.data()),
                  expected);
        if (expected != 0) {
            EXPECT_TRUE(canary_from(v, 0) && canary_from(ct, 0) && canary_from(back, 0));
        } else {
            EXPECT_EQ(back, pt);
        }
    }
}

// The build's own sealing is the engine of its mode over stores generated
// from its key file: AES-SIV with [fixed_aad], or AES-128-GCM under fixed_iv
// with fixed_aad. A changed tag or ciphertext, or a wrong length, does not
// open and leaves no plaintext.
TEST(Sealing, SealBytesIsTheEngineOfTheBuildsMode) {
    std::mt19937 rng(13);
#if CORVEL_MODE_SIV
    const auto t = make_tables(test::siv_key(), false);
#else
    auto store = std::make_unique<siv_tables>();
    gen_round_tables(test::build_key().data(), nullptr, store->mac);
    const table_block block = store->mac_block();
    const bytes iv = test::build_iv();
#endif
    const bytes aad = test::build_aad();
    ASSERT_EQ(aad, bytes(fixed_aad, fixed_aad + sizeof fixed_aad));
    for (const std::size_t n : {1u, 15u, 16u, 17u, 100u, 749u}) {
        SCOPED_TRACE(n);
        bytes pt(n);
        for (auto& b : pt) {
            b = static_cast<std::uint8_t>(rng());
        }
        bytes expected(16 + n);
#if CORVEL_MODE_SIV
        const siv_component ad[] = {{aad.data(), size32(aad)}};
        ASSERT_EQ(siv_encrypt_with(t->mac_block(), t->ctr_block(), ad, 1, pt.data(), size32(pt),
                                   expected.data(), expected.data() + 16),
                  0);
        bytes direct(16 + n);
        ASSERT_EQ(siv_encrypt(ad, 1, pt.data(), size32(pt), direct.data(), direct.data() + 16), 0);
        EXPECT_EQ(direct, expected);
#else
        ASSERT_EQ(
            gcm_encrypt_with(block, iv.data(), size32(iv), pt.data(), size32(pt),
                             expected.data() + 16, aad.data(), size32(aad), expected.data(), 16),
            0);
#endif
        bytes sealed(16 + n + guard, canary);
        ASSERT_EQ(seal_bytes(pt.data(), size32(pt), sealed.data(), sealed.data() + 16), 0);
        EXPECT_TRUE(canary_from(sealed, 16 + n));
        sealed.resize(16 + n);
        EXPECT_EQ(to_hex(sealed), to_hex(expected));

        bytes out(n + guard, canary);
        ASSERT_EQ(open_bytes(sealed.data(), sealed.data() + 16, size32(pt), out.data()), 0);
        EXPECT_TRUE(canary_from(out, n));
        out.resize(n);
        EXPECT_EQ(out, pt);
        // GCM writes no plaintext before the tag matched; SIV clears what
        // it decrypted.
        const std::uint8_t left = CORVEL_MODE_SIV || CORVEL_PREVIOUS_MODE_SIV ? 0 : 0x5A;
        for (const std::size_t at : {std::size_t{0}, std::size_t{15}, std::size_t{16}, 15 + n}) {
            bytes changed = sealed;
            changed[at] ^= 0x40;
            out.assign(n, 0x5A);
            EXPECT_NE(open_bytes(changed.data(), changed.data() + 16, size32(pt), out.data()), 0)
                << "changed at " << at;
            EXPECT_EQ(out, bytes(n, left)) << "changed at " << at;
        }
        out.assign(n, 0x5A);
        EXPECT_NE(open_bytes(sealed.data(), sealed.data() + 16, size32(pt) - 1, out.data()), 0);
        EXPECT_EQ(bytes(out.begin(), out.end() - 1), bytes(n - 1, left)) << "one byte short";
    }
}

#if defined(CORVEL_HAVE_OPENSSL)

// OpenSSL's AES-128-SIV: each associated-data string is one update without an
// output buffer, then the text; V comes out as the tag.
bytes openssl_seal(const bytes& key, const std::vector<bytes>& ad, const bytes& pt) {
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-128-SIV", nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    bytes ct(pt.size() + 16);
    bytes v(16);
    int len = 0;
    bool ok = cipher != nullptr && ctx != nullptr &&
              EVP_EncryptInit_ex2(ctx, cipher, key.data(), nullptr, nullptr) == 1;
    for (const bytes& a : ad) {
        ok = ok && EVP_EncryptUpdate(ctx, nullptr, &len, a.data(), static_cast<int>(a.size())) == 1;
    }
    ok = ok &&
         EVP_EncryptUpdate(ctx, ct.data(), &len, pt.data(), static_cast<int>(pt.size())) == 1 &&
         EVP_EncryptFinal_ex(ctx, ct.data() + len, &len) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, v.data()) == 1;
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    EXPECT_TRUE(ok) << "OpenSSL's AES-128-SIV failed";
    ct.resize(pt.size());
    v.insert(v.end(), ct.begin(), ct.end());
    return v;
}

bytes random_bytes(std::mt19937& rng, std::size_t n) {
    bytes b(n);
    for (auto& x : b) {
        x = static_cast<std::uint8_t>(rng());
    }
    return b;
}

// A fresh key every few cases; texts of 1 to 80 bytes and longer ones up to
// 3000, with zero to three associated-data strings of 1 to 70 bytes. OpenSSL
// 3.0 skips an update of no bytes, so it can take neither an empty string of
// associated data nor an empty text.
TEST(SivOpenSsl, SealsAndOpensAsOpenSslDoes) {
    std::mt19937 rng(5297);
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 80; ++n) {
        lengths.push_back(n);
    }
    for (const std::size_t n : {127u, 128u, 129u, 255u, 256u, 749u, 750u, 1024u, 3000u}) {
        lengths.push_back(n);
    }
    std::uniform_int_distribution<std::size_t> any_length(1, 2000);
    for (int i = 0; i < 100; ++i) {
        lengths.push_back(any_length(rng));
    }
    std::uniform_int_distribution<std::size_t> ad_count(0, 3), ad_length(1, 70);
    std::unique_ptr<siv_tables> t;
    bytes key;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        if (i % 8 == 0) {
            key = random_bytes(rng, 32);
            t = make_tables(key, true);
        }
        std::vector<bytes> ad(ad_count(rng));
        for (bytes& a : ad) {
            a = random_bytes(rng, ad_length(rng));
        }
        const bytes pt = random_bytes(rng, lengths[i]);
        SCOPED_TRACE("text " + std::to_string(pt.size()) + " bytes, " + std::to_string(ad.size()) +
                     " associated-data strings");
        if (pt.empty()) {
            // OpenSSL's final call fails without a text: the engine's own
            // round trip stands in for it.
            const bytes sealed = seal(*t, ad, pt);
            ASSERT_EQ(open_output(*t, ad, sealed).result, 0);
            continue;
        }
        const bytes expected = openssl_seal(key, ad, pt);
        ASSERT_EQ(to_hex(seal(*t, ad, pt)), to_hex(expected));
        const opened o = open_output(*t, ad, expected);
        ASSERT_EQ(o.result, 0);
        ASSERT_EQ(o.plaintext, pt);
    }
}

// Every text length from 1 through two whole counter runs and 33 bytes more
// seals as OpenSSL does: the counter runs and their edges against an
// independent implementation.
TEST(SivOpenSsl, EveryLengthThroughTheChunkEdgesSealsAsOpenSslDoes) {
    std::mt19937 rng(749);
    const bytes key = random_bytes(rng, 32);
    const auto t = make_tables(key, true);
    const std::vector<bytes> ad = {random_bytes(rng, 3)};
    const bytes pt = random_bytes(rng, 2 * siv_ctr_batch * 16 + 33);
    for (std::size_t n = 1; n <= pt.size(); ++n) {
        const bytes text(pt.begin(), pt.begin() + static_cast<std::ptrdiff_t>(n));
        ASSERT_EQ(seal(*t, ad, text), openssl_seal(key, ad, text)) << n << " bytes";
    }
}

#endif  // CORVEL_HAVE_OPENSSL

}  // namespace
}  // namespace corvel
