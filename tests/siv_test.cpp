// The AES-SIV engine over tables generated at test time from each key: the
// examples of RFC 5297 Appendix A, every byte of their output changed and
// their length cut or grown, the counter's start and increment, in-place use,
// and (with OpenSSL) agreement with OpenSSL's AES-128-SIV over random keys,
// texts and associated-data vectors of many lengths.
#include <gtest/gtest.h>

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
            EXPECT_EQ(o.result, siv_mismatch) << what;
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
        EXPECT_EQ(o.result, siv_mismatch) << "key halves swapped";
    }
}

// The counter starts at V with bits 31 and 63 cleared and then counts in all
// 128 bits: from ...7FFFFFFF the next counter is ...80000000, whose top bit
// is not cleared again.
TEST(SivEngine, CounterStartsAtVWithTwoBitsClearedAndCountsIn128Bits) {
    const auto t = make_tables(load_rfc_cases().at(0).key, false);
    const bytes v(16, 0xFF);
    const std::vector<std::string> counters = {"ffffffffffffffff7fffffff7fffffff",
                                               "ffffffffffffffff7fffffff80000000",
                                               "ffffffffffffffff7fffffff80000001"};
    bytes expected;
    for (const std::string& q : counters) {
        bytes block(16);
        aes_encrypt_block_with(t->ctr, from_hex(q).data(), block.data());
        expected.insert(expected.end(), block.begin(), block.end());
    }
    expected.resize(40);  // a short last block takes the leading keystream bytes
    const bytes zeros(40, 0);
    bytes keystream(40 + guard, canary);
    siv_ctr(t->ctr_block(), v.data(), zeros.data(), 40, keystream.data());
    EXPECT_TRUE(canary_from(keystream, 40));
    keystream.resize(40);
    EXPECT_EQ(to_hex(keystream), to_hex(expected));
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
        const std::uint8_t left = CORVEL_MODE_SIV ? 0 : 0x5A;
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

#endif  // CORVEL_HAVE_OPENSSL

}  // namespace
}  // namespace corvel
