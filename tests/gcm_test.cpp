// The GCM engine against the CAVP GCM files and the AES-128 cases of the GCM
// paper, over tables generated at test time from each vector's key; every
// vector is also opened after mutations that must make it fail. Then the
// engine's operations at their edges, and the checked copy and fill.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cipher/block_function.h"
#include "cipher/gcm.h"
#include "cipher/gcm_engine.h"
#include "cipher/ghash.h"
#include "common/checked_copy.h"
#include "support/kernel_suite.h"
#include "support/reference_block.h"
#include "support/table_store.h"
#include "support/vectors.h"

namespace corvel {
namespace {

using test::bytes;
using test::from_hex;
using test::test_tables;
using test::to_hex;

// Output buffers are filled with this value before a call, so a byte that still holds it counts as
// not written. It is not zero, so a stray zero fill shows up as well. A written byte that happens
// to equal it would go unseen, which is why whole runs of bytes are checked instead of single
// ones.
constexpr std::uint8_t canary = 0xA5;
constexpr std::size_t guard = 16;  // canary bytes kept past every output

// One vector for the seal and open helpers below. The size of tag doubles as the tag length passed
// to the engine wherever a helper takes no separate length, so cutting tag to t bytes is all it
// takes to test a t-byte tag.
struct gcm_case {
    std::string where;
    bytes key, iv, pt, aad, ct, tag;
    // Stays false for cases built by hand or loaded from the paper, which are expected to open.
    bool fail = false;
};

// Turns the records of a CAVP response file into cases in file order. The order matters to the
// callers: the index of a case decides between plain and masked tables and also seeds the choice
// of the bit to flip.
std::vector<gcm_case> load_rsp(const char* file) {
    std::vector<gcm_case> cases;
    for (const auto& rec : test::read_rsp(file)) {
        gcm_case c;
        c.where = std::string(file) + " line " + std::to_string(rec.line);
        c.key = rec.hex("Key");
        c.iv = rec.hex("IV");
        c.aad = rec.hex("AAD");
        c.ct = rec.hex("CT");
        c.tag = rec.hex("Tag");
        c.fail = rec.has("FAIL");
        // PT is asked for only when the record is not marked FAIL. A failing case keeps an empty
        // pt, so it must go through open alone and not through check_vector, which would seal that
        // empty text.
        if (!c.fail) {
            c.pt = rec.hex("PT");
        }
        cases.push_back(std::move(c));
    }
    return cases;
}

// Keeps the order of the file, because later tests pick cases by position: at(2) must have 64
// bytes of text, and at(3) a 16-byte tag.
std::vector<gcm_case> load_paper_cases() {
    std::vector<gcm_case> cases;
    const auto doc = test::read_json("gcm_spec_aes128.json");
    for (const auto& t : doc.at("tests")) {
        gcm_case c;
        c.where = "gcm_spec_aes128.json case " + std::to_string(t.at("test_case").get<int>());
        c.key = from_hex(t.at("key"));
        c.iv = from_hex(t.at("iv"));
        c.pt = from_hex(t.at("pt"));
        c.aad = from_hex(t.at("aad"));
        c.ct = from_hex(t.at("ct"));
        c.tag = from_hex(t.at("tag"));
        cases.push_back(std::move(c));
    }
    return cases;
}

// The engine takes 32-bit lengths. The cast keeps the value for buffers below 2^32 bytes, so a
// larger buffer must not be passed through here.
std::uint32_t size32(const bytes& b) {
    return static_cast<std::uint32_t>(b.size());
}

// With from = 0 this says that the buffer was not touched at all; with from = n it says that
// nothing was written past n bytes of output. For a 20-byte text the buffer has 36 bytes and
// indexes 20 to 35 are looked at. A from at or past the end gives true.
bool canary_from(const bytes& buffer, std::size_t from) {
    for (std::size_t i = from; i < buffer.size(); ++i) {
        if (buffer[i] != canary)
            return false;
    }
    return true;
}

// What one seal wrote: the output buffers with their canary tails.
struct sealed {
    int result;
    bytes ct;   // text length + guard
    bytes tag;  // 16 + guard
};

// tag_length is separate from c.tag so that a test can ask for the full 16 bytes or for a length
// that must be refused. The tag buffer has 32 bytes whatever the length. The guard also keeps the
// ciphertext buffer from being empty when the text is, so the engine still gets a real pointer.
sealed seal(const table_block& block, const gcm_case& c, std::uint32_t tag_length) {
    sealed s{0, bytes(c.pt.size() + guard, canary), bytes(16 + guard, canary)};
    s.result = gcm_encrypt_with(block, c.iv.data(), size32(c.iv), c.pt.data(), size32(c.pt),
                                s.ct.data(), c.aad.data(), size32(c.aad), s.tag.data(), tag_length);
    return s;
}

sealed seal_in_place(const table_block& block, const gcm_case& c) {
    // The output buffer starts as the plaintext, and the same pointer is then passed as input and
    // output.
    sealed s{0, c.pt, bytes(16 + guard, canary)};
    // Growing the buffer after the copy adds canaries past the text only, which gives the same
    // layout as in seal. The two results can therefore be compared as whole buffers, tails
    // included.
    s.ct.resize(c.pt.size() + guard, canary);
    s.result =
        gcm_encrypt_with(block, c.iv.data(), size32(c.iv), s.ct.data(), size32(c.pt), s.ct.data(),
                         c.aad.data(), size32(c.aad), s.tag.data(), size32(c.tag));
    return s;
}

// open decrypts c.ct into a canary-filled buffer of ct length + guard.
int open(const table_block& block, const gcm_case& c, bytes& out) {
    // Refills the whole buffer, so one out can serve several calls without plaintext from an
    // earlier success hiding in it.
    out.assign(c.ct.size() + guard, canary);
    return gcm_decrypt_with(block, c.iv.data(), size32(c.iv), c.ct.data(), size32(c.ct), out.data(),
                            c.aad.data(), size32(c.aad), c.tag.data(), size32(c.tag));
}

// n must not exceed the size of b, since the end iterator is computed without a check.
bytes head(const bytes& b, std::size_t n) {
    return bytes(b.begin(), b.begin() + n);
}

// Bit 0 is the lowest bit of byte 0: bit 13 gives byte 1 and mask 0x20. The byte index wraps at
// the size of b, so b must not be empty, or the remainder would divide by zero.
void flip_bit(bytes& b, std::size_t bit) {
    b[bit / 8 % b.size()] ^= static_cast<std::uint8_t>(1u << (bit % 8));
}

// Every change a receiver must notice: a flipped bit of the tag, the
// ciphertext, the AAD or the IV, and each of their lengths one shorter or
// longer. seed picks which bit, so a run over many vectors reaches every bit
// position of every tag length.
std::vector<std::pair<std::string, gcm_case>> mutations_of(const gcm_case& c, std::size_t seed) {
    std::vector<std::pair<std::string, gcm_case>> out;
    // Starts from a fresh copy of c for each change, so the mutations do not add up and a failure
    // points at a single cause.
    auto add = [&](const char* what, auto change) {
        gcm_case m = c;
        change(m);
        out.emplace_back(what, std::move(m));
    };
    // The remainder keeps the bit inside the tag: with seed 200 and a 16-byte tag it is bit 72,
    // the lowest of byte 9; with a 4-byte tag it is bit 8, the lowest of byte 1.
    add("tag bit", [&](gcm_case& m) { flip_bit(m.tag, seed % (8 * m.tag.size())); });
    // Needs an IV of at least one byte, as does the pop_back below; unlike the ciphertext and the
    // AAD, the IV is not tested for being empty.
    add("iv bit", [&](gcm_case& m) { flip_bit(m.iv, seed % (8 * m.iv.size())); });
    // A 12-byte IV that grows to 13 bytes or shrinks to 11 also leaves the direct construction of
    // J0 and goes through GHASH.
    add("iv longer", [](gcm_case& m) { m.iv.push_back(0); });
    add("iv shorter", [](gcm_case& m) { m.iv.pop_back(); });
    // GHASH pads with zeros, so an added zero byte often leaves the padded data as it was. A
    // ciphertext of 20 bytes and the same one with a zero appended both fill 32 bytes; only the
    // bit length in the last hashed block, 160 against 168, tells them apart. The longer AAD below
    // tests the same for its own length field.
    add("ct longer", [](gcm_case& m) { m.ct.push_back(0); });
    add("aad longer", [](gcm_case& m) { m.aad.push_back(0); });
    // An empty ciphertext has no bit to flip and no byte to drop: the remainder by zero and
    // pop_back on an empty vector would both be undefined. The same holds for the AAD below.
    if (!c.ct.empty()) {
        add("ct bit", [&](gcm_case& m) { flip_bit(m.ct, seed % (8 * m.ct.size())); });
        add("ct shorter", [](gcm_case& m) { m.ct.pop_back(); });
    }
    if (!c.aad.empty()) {
        add("aad bit", [&](gcm_case& m) { flip_bit(m.aad, seed % (8 * m.aad.size())); });
        add("aad shorter", [](gcm_case& m) { m.aad.pop_back(); });
    }
    return out;
}

// Seals and opens one vector that carries its plaintext: separate buffers and
// in place, nothing written past the outputs, a short tag the prefix of the
// full one, and a tag read no further than tag_length.
void check_vector(const table_block& block, const gcm_case& c) {
    SCOPED_TRACE(c.where);
    const std::size_t n = c.pt.size();
    const std::size_t t = c.tag.size();

    const sealed s = seal(block, c, size32(c.tag));
    // A failed ASSERT leaves this function only. Callers that loop over vectors test
    // HasFatalFailure after the call to stop as well.
    ASSERT_EQ(s.result, 0);
    EXPECT_EQ(to_hex(head(s.ct, n)), to_hex(c.ct));
    EXPECT_EQ(to_hex(head(s.tag, t)), to_hex(c.tag));
    EXPECT_TRUE(canary_from(s.ct, n)) << "written past the ciphertext";
    EXPECT_TRUE(canary_from(s.tag, t)) << "written past tag_length";

    const sealed in_place = seal_in_place(block, c);
    EXPECT_EQ(in_place.result, 0);
    // Compares text and canary tail at once, so an overrun that happens only when input and output
    // overlap is caught too.
    EXPECT_EQ(in_place.ct, s.ct) << "in place";
    EXPECT_EQ(in_place.tag, s.tag) << "in place";

    // GCM shortens a tag by cutting the full one, so the requested length must not change the
    // bytes that remain. With 16 bytes there is nothing to compare.
    if (t < 16) {
        const sealed full = seal(block, c, 16);
        EXPECT_EQ(to_hex(head(full.tag, t)), to_hex(c.tag)) << "short tag is not a prefix";
    }

    bytes out;
    ASSERT_EQ(open(block, c, out), 0);
    EXPECT_EQ(to_hex(head(out, n)), to_hex(c.pt));
    EXPECT_TRUE(canary_from(out, n)) << "written past the plaintext";

    // Bytes of the tag buffer past tag_length are neither read nor compared.
    bytes long_tag = c.tag;
    // For a 12-byte tag, bytes 12 to 15 become 0x5A. An engine that compared 16 bytes would reject
    // the tag, unless the full one happened to end that way. A 16-byte tag is left as it is.
    long_tag.resize(16, 0x5A);
    bytes back = c.ct;
    back.resize(n + guard, canary);
    // back is both input and output, so this call tests opening in place as well. The length is
    // still that of c.tag, not of the longer buffer.
    EXPECT_EQ(
        gcm_decrypt_with(block, c.iv.data(), size32(c.iv), back.data(), size32(c.ct), back.data(),
                         c.aad.data(), size32(c.aad), long_tag.data(), size32(c.tag)),
        0);
    EXPECT_EQ(to_hex(head(back, n)), to_hex(c.pt)) << "in place";
    EXPECT_TRUE(canary_from(back, n));
}

// A mutated vector must give tag_mismatch itself, not just some nonzero code: its lengths and
// pointers are acceptable, and the tag alone has to refuse it.
void check_rejected(const table_block& block, const gcm_case& c, std::size_t seed) {
    for (const auto& [what, m] : mutations_of(c, seed)) {
        bytes out;
        EXPECT_EQ(open(block, m, out), tag_mismatch) << c.where << ": " << what;
        // Holds the engine to checking the tag before it writes plaintext. A version that decrypts
        // first and clears the buffer on failure would not pass either, as zeros are not canaries.
        EXPECT_TRUE(canary_from(out, 0)) << c.where << ": " << what << " touched plaintext_out";
    }
}

TEST(GcmCavp, EncryptFileSealsAndOpensEveryRecord) {
    const auto cases = load_rsp("gcmEncryptExtIV128.rsp");
    // A parser that drops records, or a shortened data file, would otherwise let the test pass on
    // fewer vectors. DecryptFile checks its own count for the same reason.
    ASSERT_EQ(cases.size(), 7875u);
    test_tables tables;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ASSERT_FALSE(cases[i].fail) << cases[i].where;
        // Plain and masked stores take turns; both must reproduce the vectors.
        check_vector(tables.block(cases[i].key, i % 2 == 1), cases[i]);
        // Without this, a fatal failure inside check_vector would end only that call, and the loop
        // would go on to report the remaining records.
        if (testing::Test::HasFatalFailure())
            return;
    }
}

TEST(GcmCavp, DecryptFileAcceptsPassAndRejectsFailRecords) {
    const auto cases = load_rsp("gcmDecrypt128.rsp");
    ASSERT_EQ(cases.size(), 7875u);
    test_tables tables;
    std::size_t failing = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const gcm_case& c = cases[i];
        // Even indexes get the masked store here, the reverse of the test above.
        const table_block block = tables.block(c.key, i % 2 == 0);
        bytes out;
        if (c.fail) {
            ++failing;
            EXPECT_EQ(open(block, c, out), tag_mismatch) << c.where;
            EXPECT_TRUE(canary_from(out, 0)) << c.where << ": plaintext_out touched";
        } else {
            // Sealing is deterministic for a given key, IV and AAD, so a record meant for
            // decryption must also come out again when its plaintext is sealed.
            check_vector(block, c);
            // The index as seed moves the flipped bit on by one from record to record, so the
            // positions in a tag of a given length are covered over the run.
            check_rejected(block, c, i);
        }
        if (testing::Test::HasFatalFailure())
            return;
    }
    // Shows that the FAIL marks were read: 7875 records less 4011 leave 3864 that must open. If
    // the marks were missed, the failing records would be taken for valid ones.
    EXPECT_EQ(failing, 4011u);
}

TEST(GcmPaper, PaperCasesWithEveryTagLength) {
    const auto cases = load_paper_cases();
    ASSERT_EQ(cases.size(), 6u);
    test_tables tables;
    for (const auto& c : cases) {
        for (bool masked : {false, true}) {
            const table_block block = tables.block(c.key, masked);
            check_vector(block, c);
            // The text length serves as a fixed seed per case: 64 bytes of text flip bit 64 of the
            // tag, the lowest bit of byte 8.
            check_rejected(block, c, c.pt.size());
            for (std::uint32_t t = gcm_min_tag; t <= gcm_max_tag; ++t) {
                gcm_case short_tag = c;
                // Cuts the published tag to its first t bytes, which is the tag that GCM defines
                // for that length.
                short_tag.tag.resize(t);
                check_vector(block, short_tag);
            }
        }
    }
}

// The production functions are the engine over the library's own store.
TEST(GcmEngine, LibraryFunctionsMatchTheEngineOverTheBuildKey) {
    test_tables tables;
    const table_block block = tables.block(test::build_key(), false);
    gcm_case c;
    c.iv = test::build_iv();
    c.aad = test::build_aad();
    // No text, one byte, one whole block, two blocks and a byte, and 749 bytes, which are 46
    // blocks and 13 bytes.
    for (std::size_t n : {0u, 1u, 16u, 33u, 749u}) {
        c.pt.resize(n);
        // A step of 7 repeats only after 256 bytes, so neighbouring blocks differ and a block
        // processed twice or out of order changes the result.
        for (std::size_t i = 0; i < n; ++i)
            c.pt[i] = static_cast<std::uint8_t>(i * 7 + 1);
        const sealed expected = seal(block, c, 16);
        ASSERT_EQ(expected.result, 0);

        bytes ct(n + guard, canary);
        bytes tag(16 + guard, canary);
        ASSERT_EQ(gcm_encrypt(c.iv.data(), size32(c.iv), c.pt.data(), size32(c.pt), ct.data(),
                              c.aad.data(), size32(c.aad), tag.data(), 16),
                  0);
        EXPECT_EQ(ct, expected.ct) << n;
        EXPECT_EQ(tag, expected.tag) << n;

        bytes out(n + guard, canary);
        // The length comes from c.pt because ct also holds the guard bytes, which are not
        // ciphertext.
        EXPECT_EQ(gcm_decrypt(c.iv.data(), size32(c.iv), ct.data(), size32(c.pt), out.data(),
                              c.aad.data(), size32(c.aad), tag.data(), 16),
                  0);
        EXPECT_EQ(head(out, n), c.pt);
        EXPECT_TRUE(canary_from(out, n));
        tag[15] ^= 0x80;
        // The successful opening above left plaintext in out. Without the refill the last check
        // would fail even if the engine wrote nothing.
        out.assign(n + guard, canary);
        EXPECT_EQ(gcm_decrypt(c.iv.data(), size32(c.iv), ct.data(), size32(c.pt), out.data(),
                              c.aad.data(), size32(c.aad), tag.data(), 16),
                  tag_mismatch);
        EXPECT_TRUE(canary_from(out, 0));
    }
}

TEST(GcmEngine, TagLengthOutsideFourToSixteenWritesNothing) {
    const auto c = load_paper_cases().at(3);
    test_tables tables;
    const table_block block = tables.block(c.key, false);
    // 3 and 17 lie just outside the range on either side. 0xFFFFFFFF would be -1 in a signed
    // comparison and so slip under an upper bound tested that way.
    for (std::uint32_t t : {0u, 1u, 3u, 17u, 32u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(t);
        const sealed s = seal(block, c, t);
        EXPECT_EQ(s.result, -1);
        EXPECT_TRUE(canary_from(s.ct, 0));
        EXPECT_TRUE(canary_from(s.tag, 0));

        // The library's own functions must refuse the same lengths as the engine, so they are
        // called with fresh buffers of their own.
        bytes ct(c.pt.size() + guard, canary);
        bytes tag(16 + guard, canary);
        EXPECT_EQ(gcm_encrypt(c.iv.data(), size32(c.iv), c.pt.data(), size32(c.pt), ct.data(),
                              c.aad.data(), size32(c.aad), tag.data(), t),
                  -1);
        EXPECT_TRUE(canary_from(ct, 0));
        EXPECT_TRUE(canary_from(tag, 0));

        bytes out(c.ct.size() + guard, canary);
        EXPECT_EQ(gcm_decrypt_with(block, c.iv.data(), size32(c.iv), c.ct.data(), size32(c.ct),
                                   out.data(), c.aad.data(), size32(c.aad), c.tag.data(), t),
                  -1);
        EXPECT_TRUE(canary_from(out, 0));
        out.assign(c.ct.size() + guard, canary);
        EXPECT_EQ(gcm_decrypt(c.iv.data(), size32(c.iv), c.ct.data(), size32(c.ct), out.data(),
                              c.aad.data(), size32(c.aad), c.tag.data(), t),
                  -1);
        EXPECT_TRUE(canary_from(out, 0));
    }
}

// Every tag length from 4 to 16 bytes, the published tag cut to it: the tag
// opens, and one flipped bit at any byte and bit of it, the bytes after the
// last whole 8-byte word included, does not and leaves the plaintext
// untouched; bytes past tag_length are not compared.
TEST(GcmEngine, EveryTagLengthRejectsAFlippedBitAnywhereInTheTag) {
    const auto c = load_paper_cases().at(3);
    test_tables tables;
    const table_block block = tables.block(c.key, false);
    // Takes the tag buffer and the length apart from each other, so that the engine can be given
    // 16 bytes and told to use t of them.
    const auto open_with = [&](const bytes& tag, std::uint32_t tag_length, bytes& out) {
        out.assign(c.ct.size() + guard, canary);
        return gcm_decrypt_with(block, c.iv.data(), size32(c.iv), c.ct.data(), size32(c.ct),
                                out.data(), c.aad.data(), size32(c.aad), tag.data(), tag_length);
    };
    ASSERT_EQ(c.tag.size(), 16u);
    for (std::uint32_t t = gcm_min_tag; t <= gcm_max_tag; ++t) {
        SCOPED_TRACE(t);
        bytes out;
        bytes tag = c.tag;
        // Inverts the bytes after the first t, which makes them certainly wrong. If the engine
        // compared them, the opening asserted below would fail for t from 4 to 15.
        for (std::size_t past = t; past < tag.size(); ++past) {
            tag[past] ^= 0xFF;
        }
        ASSERT_EQ(open_with(tag, t, out), 0);
        EXPECT_EQ(head(out, c.pt.size()), c.pt);
        for (std::uint32_t at = 0; at < t; ++at) {
            for (int bit = 0; bit < 8; ++bit) {
                // Starts from the accepted tag each time, so exactly one bit is wrong. Over the 13
                // tag lengths this makes 8 * (4 + ... + 16) = 1040 openings.
                bytes changed = tag;
                changed[at] ^= static_cast<std::uint8_t>(1u << bit);
                EXPECT_EQ(open_with(changed, t, out), tag_mismatch)
                    << "byte " << at << " bit " << bit;
                EXPECT_TRUE(canary_from(out, 0)) << "byte " << at << " bit " << bit;
            }
        }
    }
}

// A short last block takes the leading bytes of its keystream block: every
// prefix of a text encrypts to the same prefix of the ciphertext, and exactly
// that many bytes are written.
TEST(GcmEngine, TextLengthsAroundBlockEdges) {
    const auto full = load_paper_cases().at(2);  // 64 bytes of text
    test_tables tables;
    const table_block block = tables.block(full.key, false);
    // The values lie on and beside the block edges at 16 and 32 bytes, with no text at one end and
    // one byte short of four blocks at the other.
    for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 63u}) {
        SCOPED_TRACE(n);
        gcm_case c = full;
        c.pt = head(full.pt, n);
        const sealed s = seal(block, c, 16);
        ASSERT_EQ(s.result, 0);
        EXPECT_EQ(head(s.ct, n), head(full.ct, n));
        EXPECT_TRUE(canary_from(s.ct, n));
        c.ct = head(s.ct, n);
        // The tag has to come from this seal: the ciphertext is a prefix of the published one, but
        // the tag covers the ciphertext and its length and so differs from the published tag.
        c.tag = head(s.tag, 16);
        bytes out;
        EXPECT_EQ(open(block, c, out), 0);
        EXPECT_EQ(head(out, n), c.pt);
        EXPECT_TRUE(canary_from(out, n));
    }
}

TEST(GcmEngine, TwelveByteIvStartsTheTextAtCounterTwo) {
    const bytes key = from_hex("feffe9928665731c6d6a8f9467308308");
    const bytes iv = from_hex("cafebabefacedbaddecaf888");
    test_tables tables;
    const table_block block = tables.block(key, false);

    std::uint8_t j0[16];
    ASSERT_EQ(derive_j0(nullptr, iv.data(), 12, j0, sizeof j0), 0);  // h is not used
    EXPECT_EQ(to_hex(j0, 16), "cafebabefacedbaddecaf88800000001");

    // Zeros encrypt to the bare keystream, so the ciphertext can be compared with an encrypted
    // counter block directly.
    const bytes zeros(16, 0);
    bytes ct(16);
    std::uint8_t tag[16];
    ASSERT_EQ(
        gcm_encrypt_with(block, iv.data(), 12, zeros.data(), 16, ct.data(), nullptr, 0, tag, 16),
        0);
    // J0 ends in counter 1 and is kept for masking the tag, so the first block of text uses
    // counter 2. An engine that started the text at J0 would fail here.
    bytes counter2 = from_hex("cafebabefacedbaddecaf88800000002");
    block.encrypt_block(counter2.data(), counter2.data());
    EXPECT_EQ(to_hex(ct), to_hex(counter2));
}

TEST(GcmEngine, EmptyIvGivesAllZeroJ0) {
    std::uint8_t h[16];
    // h is filled with nonzero data to show that it does not matter: an empty IV makes the hashed
    // input all zeros, and zero times any h is zero.
    for (int i = 0; i < 16; ++i)
        h[i] = static_cast<std::uint8_t>(0x31 * i + 5);
    const std::uint8_t iv[1] = {0x77};
    // With length 0 a null pointer is accepted, and the byte 0x77 behind the other pointer must
    // not affect the result.
    for (const std::uint8_t* iv_pointer : {static_cast<const std::uint8_t*>(nullptr), iv}) {
        std::uint8_t j0[16];
        // J0 is expected to be zeros, so the buffer must start as something else to prove that
        // they were written.
        std::memset(j0, canary, sizeof j0);
        EXPECT_EQ(derive_j0(h, iv_pointer, 0, j0, sizeof j0), 0);
        EXPECT_EQ(to_hex(j0, 16), std::string(32, '0'));
    }
}

TEST(GcmEngine, DeriveJ0FailureCodes) {
    const bytes iv = from_hex("cafebabefacedbaddecaf888");
    // J0 is the 12 IV bytes, three zeros and a 1, and the code tells which part did not fit: 11
    // bytes cannot take the IV (-1), 12 or 14 cannot take the three zeros (-2), and 15 has no room
    // for the last byte (-3). In the final row, the claimed size less 12 is 0x80000000, one more
    // than the fill accepts.
    struct row {
        const std::uint8_t* iv;
        bool null_j0;
        std::size_t j0_size;
        int expected;
    } rows[] = {
        {iv.data(), false, 16, 0},
        {iv.data(), true, 16, -1},
        {nullptr, false, 16, -1},
        {iv.data(), false, 11, -1},
        {iv.data(), false, 12, -2},
        {iv.data(), false, 14, -2},
        {iv.data(), false, 15, -3},
        // A size past the checked fill's limit: refused at bytes 12-14,
        // although the 16 bytes there would hold J0.
        {iv.data(), false, std::size_t{0x7FFFFFFF} + 13, -2},
    };
    for (const auto& r : rows) {
        // The buffer has 16 bytes in every row, whatever j0_size claims, so the smaller and larger
        // sizes are tested without a real overrun.
        std::uint8_t j0[16];
        std::memset(j0, canary, sizeof j0);
        EXPECT_EQ(derive_j0(nullptr, r.iv, 12, r.null_j0 ? nullptr : j0, r.j0_size), r.expected)
            << "j0_size " << r.j0_size << (r.null_j0 ? " null j0" : "")
            << (r.iv == nullptr ? " null iv" : "");
    }
}

TEST(GcmEngine, Inc32CountsInTheLastFourBytesOnly) {
    // The counter is big-endian: 000000ff carries into the next byte as 00000100, while ffffffff
    // goes to zero and the carry is dropped instead of reaching byte 11.
    const char* rows[][2] = {
        {"000102030405060708090a0b00000000", "000102030405060708090a0b00000001"},
        {"000102030405060708090a0b000000ff", "000102030405060708090a0b00000100"},
        {"000102030405060708090a0b00ffffff", "000102030405060708090a0b01000000"},
        {"000102030405060708090a0bffffffff", "000102030405060708090a0b00000000"},
        {"ffffffffffffffffffffffffffffffff", "ffffffffffffffffffffffff00000000"},
    };
    for (const auto& r : rows) {
        bytes block = from_hex(r[0]);
        inc32(block.data());
        EXPECT_EQ(to_hex(block), r[1]) << r[0];
    }
}

// Counter mode itself wraps in bytes 12-15: the block after ...FFFFFFFF is
// encrypted under ...00000000 with bytes 0-11 unchanged.
TEST(GcmEngine, GctrWrapsTheCounter) {
    test_tables tables;
    const table_block block = tables.block(from_hex("000102030405060708090a0b0c0d0e0f"), true);
    // Starts two steps before the wrap, so three blocks use counters fffffffe, ffffffff and
    // 00000000.
    const bytes icb = from_hex("a1a2a3a4a5a6a7a8a9aaabacfffffffe");
    const bytes zeros(48, 0);
    bytes out(48 + guard, canary);
    ASSERT_EQ(gctr(block, icb.data(), zeros.data(), 48, out.data()), 0);
    EXPECT_TRUE(canary_from(out, 48));
    for (const auto& [offset, counter_hex] : {std::pair{0, "a1a2a3a4a5a6a7a8a9aaabacfffffffe"},
                                              std::pair{16, "a1a2a3a4a5a6a7a8a9aaabacffffffff"},
                                              std::pair{32, "a1a2a3a4a5a6a7a8a9aaabac00000000"}}) {
        bytes counter = from_hex(counter_hex);
        // Works out the expected keystream block singly, from a counter written out by hand, so
        // neither inc32 nor the batching takes part in the expectation.
        block.encrypt_block(counter.data(), counter.data());
        EXPECT_EQ(to_hex(out.data() + offset, 16), to_hex(counter)) << counter_hex;
    }
    // No text is a success even though nothing is written; a missing counter block is a failure
    // once there is text.
    EXPECT_EQ(gctr(block, icb.data(), zeros.data(), 0, out.data()), 0);
    EXPECT_EQ(gctr(block, nullptr, zeros.data(), 16, out.data()), -1);
}

TEST(GcmEngine, MultiplyAllowsZAsYAndReportsBadBlocks) {
    // The fixed seed makes a failing product come back on the next run.
    std::mt19937 rng(9);
    auto random_block = [&] {
        bytes b(16);
        for (auto& v : b)
            v = static_cast<std::uint8_t>(rng());
        return b;
    };
    const bytes one = from_hex("80000000000000000000000000000000");  // x^0 in GCM bit order
    for (int n = 0; n < 8; ++n) {
        const bytes x = random_block();
        const bytes y = random_block();
        bytes z(16);
        ASSERT_EQ(gf128_multiply(x.data(), y.data(), z.data(), 16), 0);
        bytes swapped(16);
        gf128_multiply(y.data(), x.data(), swapped.data(), 16);
        EXPECT_EQ(z, swapped) << "x • y != y • x";
        // Hashing multiplies its running value by h into the same buffer, as reference_ghash does
        // below, so z may be the same memory as y.
        bytes in_place = y;
        gf128_multiply(x.data(), in_place.data(), in_place.data(), 16);
        EXPECT_EQ(in_place, z) << "z = y";
        gf128_multiply(one.data(), y.data(), z.data(), 16);
        EXPECT_EQ(z, y) << "1 • y";
    }
    bytes z(16, canary);
    const bytes y = random_block();
    EXPECT_EQ(gf128_multiply(one.data(), nullptr, z.data(), 16), -1);
    EXPECT_EQ(gf128_multiply(one.data(), y.data(), nullptr, 16), -1);
    EXPECT_EQ(gf128_multiply(one.data(), y.data(), z.data(), 0), -1);
    // A null output is reported as -7 when the hash starts without a previous block and as -8 when
    // it continues from one.
    EXPECT_EQ(ghash(one.data(), nullptr, y.data(), 16, nullptr, 16), -7);
    EXPECT_EQ(ghash(one.data(), y.data(), y.data(), 16, nullptr, 16), -8);
}

// Callers that break the pointer rules get a failure, never a success with
// output computed from something they did not pass.
TEST(GcmEngine, NullBuffersFailInsteadOfSucceeding) {
    const auto c = load_paper_cases().at(3);
    test_tables tables;
    const table_block block = tables.block(c.key, false);
    bytes ct(c.pt.size() + guard, canary);
    bytes tag(16 + guard, canary);

    EXPECT_EQ(gcm_encrypt_with(block, nullptr, 12, c.pt.data(), size32(c.pt), ct.data(),
                               c.aad.data(), size32(c.aad), tag.data(), 16),
              -1);
    EXPECT_TRUE(canary_from(ct, 0));
    EXPECT_TRUE(canary_from(tag, 0));

    // Without a place for the ciphertext the tag must stay unwritten too, or the caller would hold
    // a tag for a text it did not get.
    EXPECT_EQ(gcm_encrypt_with(block, c.iv.data(), size32(c.iv), c.pt.data(), size32(c.pt), nullptr,
                               c.aad.data(), size32(c.aad), tag.data(), 16),
              -1);
    EXPECT_TRUE(canary_from(tag, 0));

    EXPECT_EQ(gcm_encrypt_with(block, c.iv.data(), size32(c.iv), c.pt.data(), size32(c.pt),
                               ct.data(), c.aad.data(), size32(c.aad), nullptr, 16),
              -1);
    EXPECT_EQ(head(ct, c.ct.size()), c.ct) << "the ciphertext is written before the tag";

    bytes out(c.ct.size() + guard, canary);
    EXPECT_EQ(gcm_decrypt_with(block, nullptr, 12, c.ct.data(), size32(c.ct), out.data(),
                               c.aad.data(), size32(c.aad), c.tag.data(), 16),
              -1);
    EXPECT_TRUE(canary_from(out, 0));
    EXPECT_EQ(gcm_decrypt_with(block, c.iv.data(), size32(c.iv), c.ct.data(), size32(c.ct), nullptr,
                               c.aad.data(), size32(c.aad), c.tag.data(), 16),
              -1);
}

// GCM written out block by block as the standard states it: the single-block
// function, inc32 and the bit-serial multiply, no batches and no kernels.
struct reference_result {
    bytes ct, tag;
};

// Starts at zero, adds each block by XOR and multiplies by h. A short last block leaves the
// remaining bytes of y alone, which equals padding with zeros. Empty data gives the zero block.
bytes reference_ghash(const std::uint8_t* h, const bytes& data) {
    bytes y(16, 0);
    for (std::size_t at = 0; at < data.size(); at += 16) {
        for (std::size_t i = 0; i < 16 && at + i < data.size(); ++i)
            y[i] ^= data[at + i];
        gf128_multiply(h, y.data(), y.data(), 16);
    }
    return y;
}

// Rounds the total size of out up to a multiple of 16: 20 bytes become 32, while 32 stay 32. out
// must already end on a block edge, or data would start in the middle of a block; both uses below
// keep to this. Empty data adds nothing.
void append_padded(bytes& out, const bytes& data) {
    out.insert(out.end(), data.begin(), data.end());
    out.resize((out.size() + 15) / 16 * 16, 0);
}

// Most significant byte first, as GCM stores its lengths: 136 becomes seven zero bytes and 88 in
// hex.
void append_be64(bytes& out, std::uint64_t v) {
    for (int i = 7; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

reference_result reference_seal(const table_store& t, const bytes& iv, const bytes& pt,
                                const bytes& aad) {
    std::uint8_t h[16] = {};
    // H is the encryption of the zero block, made in place.
    aes_encrypt_block_with(t, h, h);
    bytes j0;
    // A 12-byte IV is used as it stands with counter 1. One of another length is padded and hashed
    // together with 64 zero bits and its length in bits, so the 8-byte IV used below makes two
    // blocks, the second ending in 64.
    if (iv.size() == 12) {
        j0 = iv;
        j0.insert(j0.end(), {0, 0, 0, 1});
    } else {
        bytes in;
        append_padded(in, iv);
        append_be64(in, 0);
        append_be64(in, iv.size() * 8);
        j0 = reference_ghash(h, in);
    }
    // The ciphertext starts as a copy of the plaintext and has the keystream XORed into it below.
    reference_result r{pt, {}};
    bytes counter = j0;
    for (std::size_t at = 0; at < pt.size(); at += 16) {
        // Counts before encrypting, so the text starts one past J0. counter is a copy, which
        // leaves j0 intact for the tag mask at the end.
        inc32(counter.data());
        std::uint8_t ks[16];
        aes_encrypt_block_with(t, counter.data(), ks);
        for (std::size_t i = 0; i < 16 && at + i < pt.size(); ++i)
            r.ct[at + i] ^= ks[i];
    }
    // The order is fixed by GCM: padded AAD, padded ciphertext, then both lengths in bits in one
    // last block. The padding hides where each part ends, and the lengths restore that.
    bytes in;
    append_padded(in, aad);
    append_padded(in, r.ct);
    append_be64(in, aad.size() * 8);
    append_be64(in, pt.size() * 8);
    r.tag = reference_ghash(h, in);
    std::uint8_t mask[16];
    aes_encrypt_block_with(t, j0.data(), mask);
    for (int i = 0; i < 16; ++i)
        r.tag[i] ^= mask[i];
    return r;
}

// lengths_through_the_batches is every text length that ends in the first
// batch (H, the tag mask and the first counter blocks together) or the
// first chunk of counter blocks after it, and those within 17 bytes of each
// 64-block group edge of the counter batch and of its end.
std::vector<std::size_t> lengths_through_the_batches() {
    std::vector<std::size_t> lengths;
    // The constant counts blocks and the lengths count bytes, hence the factor 16. start is the
    // longest text whose keystream comes wholly from the first batch.
    const std::size_t start = 16 * gcm_first_keystream;
    for (std::size_t n = 0; n <= start + 16 * (aes_chunk + 1) + 17; ++n)
        lengths.push_back(n);
    // The edge at aes_chunk itself is already covered, since the loop above runs to 33 bytes past
    // it. From there each group edge gets 35 lengths, 17 bytes to either side and the edge itself,
    // which takes in a whole block and one byte more in both directions.
    for (std::size_t edge = aes_chunk + 64; edge <= gctr_batch; edge += 64) {
        for (std::size_t n = start + 16 * edge - 17; n <= start + 16 * edge + 17; ++n)
            lengths.push_back(n);
    }
    return lengths;
}

// Texts of lengths_through_the_batches, with a 12-byte IV and with one that
// goes through the hash first, through the table-driven strategies and the
// plain reference block function, against the reference.
TEST(GcmEngine, EveryLengthThroughEveryBatchPosition) {
    test_tables tables;
    const table_block batched = tables.block(from_hex("00112233445566778899aabbccddeeff"), true);
    // Refers to the store behind batched, and one_by_one is built over it too. All three ways of
    // sealing thus use the same key tables, and a difference between them comes from the way
    // blocks are processed.
    const table_store& t = batched.store();
    const auto one_by_one = test::reference_over(t);
    const bytes aad = from_hex("0a0b0c0d0e0f1011121314151617181920");
    for (const bytes& iv : {from_hex("cafebabefacedbaddecaf888"), from_hex("0102030405060708")}) {
        for (const std::size_t n : lengths_through_the_batches()) {
            SCOPED_TRACE("iv " + std::to_string(iv.size()) + ", length " + std::to_string(n));
            gcm_case c;
            c.iv = iv;
            // Lets the AAD run through 0 to 17 bytes as n grows: none, part of a block, a whole
            // block, and a block and a byte.
            c.aad = bytes(aad.begin(), aad.begin() + static_cast<std::ptrdiff_t>(n % 18));
            // Adding n to the pattern gives neighbouring lengths different texts, so output left
            // over from the previous length cannot pass for the right one.
            for (std::size_t i = 0; i < n; ++i)
                c.pt.push_back(static_cast<std::uint8_t>(i * 13 + n));
            const reference_result expected = reference_seal(t, c.iv, c.pt, c.aad);
            // Filling in the expected ciphertext and tag turns the case into a full vector, so
            // check_vector can compare the seal with it and open it again.
            c.ct = expected.ct;
            c.tag = expected.tag;
            check_vector(batched, c);
            const sealed s = seal(batched, c, 16);
            ASSERT_EQ(s.result, 0);
            bytes ct(n + guard, canary);
            bytes tag(16 + guard, canary);
            ASSERT_EQ(
                gcm_encrypt_with(one_by_one, c.iv.data(), size32(c.iv), c.pt.data(), size32(c.pt),
                                 ct.data(), c.aad.data(), size32(c.aad), tag.data(), 16),
                0);
            EXPECT_EQ(ct, s.ct);
            EXPECT_EQ(tag, s.tag);
            if (testing::Test::HasFatalFailure())
                return;
        }
    }
}

bytes random_bytes(std::mt19937& rng, std::size_t n) {
    bytes b(n);
    for (auto& v : b)
        v = static_cast<std::uint8_t>(rng());
    return b;
}

// Every kernel this processor has gives the reference multiply's values, for
// random and extreme subkeys, over every run of 1 to 40 blocks (every
// position of a group of 4 or 8 blocks, the tail after the groups, and the
// switch from groups of four to groups of eight) and over long runs.
TEST(GhashKernels, AgreeWithTheBitSerialMultiply) {
    std::mt19937 rng(12);
    // A zero subkey must give zero after any block. The third is the field's one, which leaves the
    // running XOR as it is, and the fourth has its single bit at the opposite end of the block.
    std::vector<bytes> subkeys = {bytes(16, 0), bytes(16, 0xFF),
                                  from_hex("80000000000000000000000000000000"),
                                  from_hex("00000000000000000000000000000001")};
    for (int i = 0; i < 6; ++i)
        subkeys.push_back(random_bytes(rng, 16));
    std::vector<std::size_t> counts;
    // Starts at 0: a run of no blocks must leave y as it was.
    for (std::size_t n = 0; n <= 40; ++n)
        counts.push_back(n);
    for (std::size_t n : {63, 64, 65, 127, 128, 129, 263})
        counts.push_back(n);
    int ran = 0;
    for (std::size_t r = 0; r < kernel_record_count; ++r) {
        const kernel_record& record = *kernel_records[r];
        const char* name = kernel_name(record, kernel_op::ghash);
        if (kernel_named(kernel_op::ghash, name) != &record) {
            continue;  // a kernel of an earlier record, compared there
        }
        // A kernel whose instructions the processor lacks cannot be called, so it is skipped, and
        // the printed line keeps the gap visible in the test output.
        if (!record.runs(kernel_op::ghash)) {
            std::printf("GHASH kernel %s not available on this processor: not compared\n", name);
            continue;
        }
        // A record without a GHASH function of its own stands for the portable one, which is
        // thereby compared as well.
        const ghash_blocks_fn blocks =
            record.ghash_blocks != nullptr ? record.ghash_blocks : ghash_blocks_portable;
        ++ran;
        for (const bytes& h : subkeys) {
            for (std::size_t n : counts) {
                // The blocks start at every byte offset from an aligned
                // address in turn, as a caller's text may.
                const std::size_t offset = n % 16;
                const bytes buffer = random_bytes(rng, offset + 16 * n);
                const std::uint8_t* data = buffer.data() + offset;
                // A random starting value checks that the kernel adds the previous state to the
                // first block instead of starting from zero.
                bytes y = random_bytes(rng, 16);
                bytes expected = y;
                for (std::size_t b = 0; b < n; ++b) {
                    for (int i = 0; i < 16; ++i)
                        expected[i] ^= data[16 * b + i];
                    gf128_multiply(h.data(), expected.data(), expected.data(), 16);
                }
                blocks(h.data(), y.data(), data, n);
                ASSERT_EQ(to_hex(y), to_hex(expected))
                    << name << ", h " << to_hex(h) << ", " << n << " blocks";
            }
        }
    }
    // Fails the test if the loop skipped every record, which would otherwise count as a pass with
    // nothing compared.
    EXPECT_GE(ran, 1);
}

// ghash over whole and partial blocks, continued in place or from another
// block, on the kernel this run selected.
TEST(GhashKernels, GhashOverPartialBlocksMatchesTheReference) {
    std::mt19937 rng(13);
    std::printf("GHASH kernel in use: %s\n", kernel_name(active_kernels(), kernel_op::ghash));
    const bytes h = random_bytes(rng, 16);
    for (std::size_t n = 0; n <= 80; ++n) {
        const bytes data = random_bytes(rng, n);
        // With a null previous block the hash must start from zero and not from what the output
        // buffer holds.
        bytes y(16, canary);
        ASSERT_EQ(ghash(h.data(), nullptr, data.data(), size32(data), y.data(), 16), 0);
        EXPECT_EQ(to_hex(y), to_hex(reference_ghash(h.data(), data))) << n;
        bytes again = y;
        const bytes more = random_bytes(rng, n % 21);
        ghash(h.data(), y.data(), more.data(), size32(more), y.data(), 16);
        ghash(h.data(), again.data(), more.data(), size32(more), again.data(), 16);
        bytes joined = data;
        // The first call padded its last partial block, so the continued data begins at a new
        // block. With n = 5 the reference input is therefore 5 bytes, 11 zeros and then the rest.
        joined.resize((n + 15) / 16 * 16, 0);
        joined.insert(joined.end(), more.begin(), more.end());
        EXPECT_EQ(to_hex(y), to_hex(reference_ghash(h.data(), joined))) << n;
        EXPECT_EQ(again, y);
    }
    bytes y(16);
    EXPECT_EQ(ghash(h.data(), y.data(), h.data(), 16, y.data(), 15), -8);
}

TEST(CheckedFill, ResultsAndBytesWritten) {
    // buffer has 16 bytes in every row, and dest_size is only what the call is told. A size of 0
    // is an error only when there is something to write, and a count of 8 for 4 bytes fills those
    // 4 and still reports a failure.
    struct row {
        bool null_dest;
        std::uint64_t dest_size;
        int value;
        std::uint64_t count;
        int expected;
        std::size_t written;
    } rows[] = {
        {false, 8, 0x1FF, 8, 0, 8},  // the low byte of value
        {false, 8, 7, 3, 0, 3},
        {false, 8, 7, 0, 0, 0},
        {false, 0, 7, 0, 0, 0},
        {false, 0, 7, 1, 34, 0},
        {false, 0x80000000u, 7, 1, 34, 0},
        {false, 0xFFFFFFFFFFFFFFFFu, 7, 1, 34, 0},
        {true, 8, 7, 1, 22, 0},
        {true, 0, 7, 1, 34, 0},  // the size is judged before the pointer
        {false, 4, 7, 8, 162, 4},
    };
    for (const auto& r : rows) {
        bytes buffer(16, canary);
        EXPECT_EQ(
            checked_fill(r.null_dest ? nullptr : buffer.data(), r.dest_size, r.value, r.count),
            r.expected)
            << "dest_size " << r.dest_size << " count " << r.count;
        const std::uint8_t byte = static_cast<std::uint8_t>(r.value);
        for (std::size_t i = 0; i < r.written; ++i)
            EXPECT_EQ(buffer[i], byte) << i;
        EXPECT_TRUE(canary_from(buffer, r.written)) << "dest_size " << r.dest_size;
    }
}

TEST(CheckedCopy, ResultsAndBytesWritten) {
    const bytes src = from_hex("0102030405060708090a");
    // A refused copy clears the destination to its stated size rather than leaving old data there:
    // 9 bytes into 8 give code 34 and 8 zero bytes, and a null source gives 22 with the same
    // clearing. A count of 0 succeeds even with null pointers, and a null destination has nothing
    // to clear.
    struct row {
        bool null_dest;
        std::size_t dest_size;
        bool null_src;
        std::size_t count;
        int expected;
        std::size_t copied;   // leading bytes that hold src
        std::size_t cleared;  // then this many zero bytes
    } rows[] = {
        {false, 8, false, 8, 0, 8, 0},  {false, 8, false, 3, 0, 3, 0},
        {false, 8, false, 0, 0, 0, 0},  {false, 8, true, 0, 0, 0, 0},
        {true, 8, true, 0, 0, 0, 0},    {false, 8, false, 9, 34, 0, 8},
        {false, 4, false, 8, 34, 0, 4}, {false, 0, false, 1, 34, 0, 0},
        {false, 8, true, 4, 22, 0, 8},  {true, 8, false, 4, 22, 0, 0},
    };
    for (const auto& r : rows) {
        bytes buffer(16, canary);
        EXPECT_EQ(memcpy_s(r.null_dest ? nullptr : buffer.data(), r.dest_size,
                           r.null_src ? nullptr : src.data(), r.count),
                  r.expected)
            << "dest_size " << r.dest_size << " count " << r.count;
        EXPECT_EQ(head(buffer, r.copied), head(src, r.copied));
        // Takes the slice right after the copied bytes; the canary check then starts where the
        // cleared part ends, so the three checks together cover the whole buffer.
        EXPECT_EQ(bytes(buffer.begin() + r.copied, buffer.begin() + r.copied + r.cleared),
                  bytes(r.cleared, 0));
        EXPECT_TRUE(canary_from(buffer, r.copied + r.cleared)) << "dest_size " << r.dest_size;
    }
}

TEST(ConstantTime, Helpers) {
    EXPECT_EQ(mask_from_bit(0), 0x00);
    EXPECT_EQ(mask_from_bit(1), 0xFF);
    EXPECT_EQ(mask_from_bit(2), 0x00);  // only the low bit counts
    EXPECT_EQ(mask_from_bit(0x81), 0xFF);
    // The mask picks the first value when it is 0xFF and the second when it is 0, the two values
    // that mask_from_bit returns above.
    EXPECT_EQ(select(0xFF, 0x12, 0x34), 0x12);
    EXPECT_EQ(select(0x00, 0x12, 0x34), 0x34);
    const bytes a = from_hex("00112233445566778899aabbccddeeff");
    for (std::uint32_t n = 0; n <= 16; ++n) {
        EXPECT_EQ(equal(a.data(), a.data(), n), 1u) << n;
        for (std::uint32_t at = 0; at < 16; ++at) {
            bytes b = a;
            b[at] ^= 0x01;
            // A changed byte at or past n must not count. With n = 0 nothing is compared, so the
            // answer is 1 for every position.
            EXPECT_EQ(equal(a.data(), b.data(), n), at < n ? 0u : 1u) << n << " " << at;
        }
    }
}

// equal over every length to three 8-byte words and a tail: a single flipped
// bit anywhere in the first n bytes makes them differ, one past them does
// not, whatever the bytes around it hold.
TEST(ConstantTime, EqualSeesEveryBitOfEveryLength) {
    // 27 is three words of 8 bytes and a tail of 3.
    constexpr std::uint32_t longest = 27;
    // Flipping a bit sets it over 0x00 and clears it over 0xFF, so a difference is tried in both
    // directions; 0x5A mixes the two.
    for (const std::uint8_t fill : {std::uint8_t{0x00}, std::uint8_t{0xFF}, std::uint8_t{0x5A}}) {
        // One byte longer than the longest comparison, so that the byte just past it exists and
        // can be changed when n is 27.
        const bytes a(longest + 1, fill);
        for (std::uint32_t n = 0; n <= longest; ++n) {
            EXPECT_EQ(equal(a.data(), a.data(), n), 1u) << n;
            // Goes up to n itself, the first byte outside the comparison, where a change must
            // leave the result at 1.
            for (std::uint32_t at = 0; at <= n && at <= longest; ++at) {
                for (int bit = 0; bit < 8; ++bit) {
                    bytes b = a;
                    b[at] ^= static_cast<std::uint8_t>(1u << bit);
                    EXPECT_EQ(equal(a.data(), b.data(), n), at < n ? 0u : 1u)
                        << "fill " << int{fill} << ", length " << n << ", byte " << at << ", bit "
                        << bit;
                }
            }
        }
    }
}

}  // namespace

// The engine runs the AES and GHASH kernels; no Base64.
const kernel_uses test::suite_kernel_uses = {true, true, false};

}  // namespace corvel
