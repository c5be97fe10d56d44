// The table-driven block function against FIPS 197 and the CAVP known-answer
// files, through tables generated at test time from each vector's key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cipher/aes_block.h"
#include "cipher/block_function.h"
#include "cipher/round_tables.h"
#include "kernels/x86/x86_kernels.h"
#include "platform/kernel_table.h"
#include "support/table_store.h"
#include "support/vectors.h"
#include "tablegen/gen_round_tables.h"

namespace corvel {
namespace {

using test::bytes;
using test::from_hex;
using test::test_tables;
using test::to_hex;

bytes encrypt(const table_store& t, const bytes& in) {
    bytes out(16);
    aes_encrypt_block_with(t, in.data(), out.data());
    return out;
}

TEST(AesFips197, AppendicesWithPlainAndMaskedTables) {
    const auto doc = test::read_json("fips197_aes128.json");
    for (const char* name : {"appendix_b", "appendix_c1"}) {
        SCOPED_TRACE(name);
        const auto& ex = doc.at(name);
        const bytes key = from_hex(ex.at("key"));
        const bytes input = from_hex(ex.at("input"));
        const std::string output = ex.at("output");
        test_tables tables;
        for (bool masked : {false, true}) {
            EXPECT_EQ(to_hex(encrypt(tables.get(key, masked), input)), output)
                << "masked=" << masked;
        }
    }
}

TEST(AesFips197, RoundKeysMatchKeySchedule) {
    const auto doc = test::read_json("fips197_aes128.json");
    for (const char* name : {"appendix_b", "appendix_c1"}) {
        SCOPED_TRACE(name);
        const auto& ex = doc.at(name);
        const bytes key = from_hex(ex.at("key"));
        std::uint8_t round_keys[11][16];
        expand_key(key.data(), round_keys);
        EXPECT_EQ(to_hex(round_keys[0], 16), ex.at("round0_k_sch").get<std::string>());
        for (const auto& round : ex.at("rounds")) {
            const int n = round.at("round");
            EXPECT_EQ(to_hex(round_keys[n], 16), round.at("k_sch").get<std::string>()) << n;
        }
    }
}

// With plain tables, the words after table round r are the cipher state after
// MixColumns of FIPS 197 round r + 1, column j in word j, row k in byte k.
TEST(AesFips197, PlainTablesRoundStatesMatchMixColumns) {
    const auto doc = test::read_json("fips197_aes128.json");
    for (const char* name : {"appendix_b", "appendix_c1"}) {
        SCOPED_TRACE(name);
        const auto& ex = doc.at(name);
        test_tables tables;
        const table_store& t = tables.get(from_hex(ex.at("key")), false);
        const bytes input = from_hex(ex.at("input"));
        std::uint32_t state[4];
        std::uint32_t next[4];
        load_block(input.data(), state);
        for (int r = 0; r < 9; ++r) {
            aes_round(t, r, state, next);
            std::memcpy(state, next, sizeof state);
            std::uint8_t b[16];
            store_block(state, b);
            EXPECT_EQ(to_hex(b, 16), ex.at("rounds").at(r).at("m_col").get<std::string>())
                << "after table round " << r;
        }
    }
}

// Every record of the AESAVS files encrypts PLAINTEXT to CIPHERTEXT; the
// DECRYPT records hold the same relation, read the other way round.
TEST(AesCavp, KnownAnswerFiles) {
    test_tables tables;
    for (const char* file :
         {"ECBGFSbox128.rsp", "ECBKeySbox128.rsp", "ECBVarKey128.rsp", "ECBVarTxt128.rsp"}) {
        const auto records = test::read_rsp(file);
        ASSERT_FALSE(records.empty()) << file;
        int checked = 0;
        for (const auto& rec : records) {
            EXPECT_EQ(to_hex(encrypt(tables.get(rec.hex("KEY"), true), rec.hex("PLAINTEXT"))),
                      rec.at("CIPHERTEXT"))
                << file << " line " << rec.line << " (" << rec.section << ")";
            ++checked;
        }
        // A parser that lost records would pass silently; the README counts them.
        const std::map<std::string, int> expected = {{"ECBGFSbox128.rsp", 14},
                                                     {"ECBKeySbox128.rsp", 42},
                                                     {"ECBVarKey128.rsp", 256},
                                                     {"ECBVarTxt128.rsp", 256}};
        EXPECT_EQ(checked, expected.at(file)) << file;
    }
}

TEST(AesTables, MaskedSharedAndPlainStoresAgree) {
    std::mt19937 rng(1);
    for (int k = 0; k < 4; ++k) {
        bytes key(16);
        for (auto& b : key)
            b = static_cast<std::uint8_t>(rng());
        test_tables plain_tables;
        test_tables masked_tables1(static_cast<unsigned>(rng()));
        test_tables masked_tables2(static_cast<unsigned>(rng()));
        const table_store& plain = plain_tables.get(key, false);
        const table_store& masked1 = masked_tables1.get(key, true);
        const table_store& masked2 = masked_tables2.get(key, true);
        EXPECT_NE(std::memcmp(masked1, masked2, sizeof(table_store)), 0)
            << "two masked stores should differ";
        for (int n = 0; n < 200; ++n) {
            bytes block(16);
            for (auto& b : block)
                b = static_cast<std::uint8_t>(rng());
            const bytes expected = encrypt(plain, block);
            EXPECT_EQ(encrypt(masked1, block), expected);
            EXPECT_EQ(encrypt(masked2, block), expected);
        }
    }
}

TEST(AesTables, InPlaceAndOddAddressesGiveTheSameOutput) {
    test_tables tables;
    const table_store& t = tables.get(from_hex("2b7e151628aed2a6abf7158809cf4f3c"), true);
    const bytes input = from_hex("3243f6a8885a308d313198a2e0370734");
    const std::string expected = "3925841d02dc09fbdc118597196a0b32";
    for (int offset = 0; offset < 16; ++offset) {
        std::uint8_t buffer[48] = {};
        std::memcpy(buffer + offset, input.data(), 16);
        aes_encrypt_block_with(t, buffer + offset, buffer + offset);
        EXPECT_EQ(to_hex(buffer + offset, 16), expected) << "in place at offset " << offset;

        std::uint8_t out[48] = {};
        std::memcpy(buffer + offset, input.data(), 16);
        aes_encrypt_block_with(t, buffer + offset, out + 31 - offset);
        EXPECT_EQ(to_hex(out + 31 - offset, 16), expected) << "odd output at " << 31 - offset;
    }
}

// Batches of every count up to two full round-by-round chunks and a narrow
// tail past them, in place and between odd addresses, give what the
// single-block function gives.
TEST(AesTables, BatchesMatchTheSingleBlockFunction) {
    test_tables tables;
    const table_store& t = tables.get(from_hex("2b7e151628aed2a6abf7158809cf4f3c"), true);
    std::mt19937 rng(3);
    for (std::size_t count = 0; count <= 2 * aes_chunk + aes_lanes + 1; ++count) {
        bytes in(16 * count + 3);
        for (auto& b : in)
            b = static_cast<std::uint8_t>(rng());
        bytes expected(16 * count);
        for (std::size_t i = 0; i < count; ++i)
            aes_encrypt_block_with(t, in.data() + 1 + 16 * i, expected.data() + 16 * i);
        bytes out(16 * count + 5, 0xA5);
        aes_encrypt_blocks_with(t, in.data() + 1, out.data() + 3, count);
        EXPECT_EQ(bytes(out.begin() + 3, out.end() - 2), expected) << count << " blocks";
        EXPECT_EQ(out[2], 0xA5);
        EXPECT_EQ(out[out.size() - 2], 0xA5);
        aes_encrypt_blocks_with(t, in.data() + 1, in.data() + 1, count);
        EXPECT_EQ(bytes(in.begin() + 1, in.end() - 2), expected) << count << " blocks in place";
    }
}

// counter_blocks returns the zero block when lead_zero, then count counter
// blocks: prefix and the big-endian words first, first + 1, ...
bytes counter_blocks(const bytes& prefix, std::uint32_t first, std::size_t count, bool lead_zero) {
    bytes blocks;
    if (lead_zero)
        blocks = bytes(16, 0);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t c = first + i;
        blocks.insert(blocks.end(), prefix.begin(), prefix.end());
        for (int k = 3; k >= 0; --k)
            blocks.push_back(static_cast<std::uint8_t>(c >> (8 * k)));
    }
    return blocks;
}

// A first batch (the zero block or not, then one to three counter blocks on
// a shared 12-byte prefix, the counter wrapping past 2^32 - 1) gives what the
// single-block function gives for the blocks written out, and writes nothing
// past them; a count it does not hold writes nothing at all.
TEST(AesTables, CounterBatchesMatchTheSingleBlockFunction) {
    test_tables tables;
    const table_store& t = tables.get(from_hex("2b7e151628aed2a6abf7158809cf4f3c"), true);
    const bytes prefix = from_hex("cafebabefacedbaddecaf888");
    for (const std::uint32_t first : {1u, 0x01020304u, 0xFFFFFFFEu}) {
        for (const bool lead_zero : {false, true}) {
            for (std::size_t counters = 0; counters <= aes_first_counters + 1; ++counters) {
                SCOPED_TRACE(std::to_string(first) +
                             (lead_zero ? " after the zero block, " : ", ") +
                             std::to_string(counters) + " counters");
                const bool held = counters >= 1 && counters <= aes_first_counters;
                const std::size_t blocks = held ? counters + (lead_zero ? 1 : 0) : 0;
                bytes expected = counter_blocks(prefix, first, counters, lead_zero);
                expected.resize(16 * blocks);
                for (std::size_t i = 0; i < blocks; ++i)
                    aes_encrypt_block_with(t, expected.data() + 16 * i, expected.data() + 16 * i);
                bytes out(16 * 5 + 2, 0xA5);
                aes_encrypt_counter_batch_with(t, lead_zero, prefix.data(), first, counters,
                                               out.data() + 1);
                EXPECT_EQ(bytes(out.begin() + 1, out.begin() + 1 + 16 * blocks), expected);
                EXPECT_EQ(out[0], 0xA5);
                EXPECT_EQ(bytes(out.begin() + 1 + 16 * blocks, out.end()),
                          bytes(out.size() - 1 - 16 * blocks, 0xA5));
            }
        }
    }
}

// Runs of counter blocks of every count up to two full round-by-round chunks
// and a narrow tail past them, the counter wrapping past 2^32 - 1 within a
// chunk, give what the single-block function gives, and nothing is written
// past them.
TEST(AesTables, CounterRunsMatchTheSingleBlockFunction) {
    test_tables tables;
    const table_store& t = tables.get(from_hex("2b7e151628aed2a6abf7158809cf4f3c"), true);
    const bytes prefix = from_hex("cafebabefacedbaddecaf888");
    for (const std::uint32_t first : {2u, 0xFFFFFF80u}) {
        for (std::size_t count = 0; count <= 2 * aes_chunk + aes_lanes + 1; ++count) {
            bytes expected = counter_blocks(prefix, first, count, false);
            for (std::size_t i = 0; i < count; ++i)
                aes_encrypt_block_with(t, expected.data() + 16 * i, expected.data() + 16 * i);
            bytes out(16 * count + 3, 0xA5);
            aes_encrypt_counter_run_scalar(t, prefix.data(), first, count, out.data() + 1);
            EXPECT_EQ(bytes(out.begin() + 1, out.end() - 2), expected)
                << count << " blocks from " << first;
            EXPECT_EQ(out[0], 0xA5);
            EXPECT_EQ(out[out.size() - 2], 0xA5);
        }
    }
}

// The library's own store is the one the build key makes.
TEST(AesLibrary, BuiltTablesEncryptUnderTheBuildKey) {
    const bytes key = test::build_key();
    ASSERT_EQ(key.size(), 16u);
    test_tables tables;
    const table_store& reference = tables.get(key, false);
    std::mt19937 rng(2);
    bytes zero(16, 0);
    bytes out(16);
    EXPECT_EQ(aes_encrypt_block(zero.data(), out.data()), 0);
    EXPECT_EQ(out, encrypt(reference, zero));
    for (int n = 0; n < 100; ++n) {
        bytes block(16);
        for (auto& b : block)
            b = static_cast<std::uint8_t>(rng());
        aes_encrypt_block(block.data(), out.data());
        EXPECT_EQ(out, encrypt(reference, block));
    }
    bytes blocks(16 * 7);
    for (auto& b : blocks)
        b = static_cast<std::uint8_t>(rng());
    bytes batch(blocks.size());
    fixed_table_block<round_tables>{}.encrypt_blocks(blocks.data(), batch.data(), 7);
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(bytes(batch.begin() + 16 * i, batch.begin() + 16 * i + 16),
                  encrypt(reference, bytes(blocks.begin() + 16 * i, blocks.begin() + 16 * i + 16)));
    }
}

// The byte-sliced kernel needs AVX-512 VBMI; where the processor or the
// operating system lacks it, its tests are skipped and say why.
class AesVbmi : public testing::Test {
protected:
    void SetUp() override {
        if (!kernel_available(kernel_op::aes, "vbmi")) {
            GTEST_SKIP() << "AVX-512 VBMI not available on this processor (or its ZMM state is "
                            "not saved): the byte-sliced kernel is not run";
        }
    }
};

// expected_run is the single-block function over count counter blocks.
bytes expected_run(const table_store& t, const bytes& prefix, std::uint32_t first,
                   std::size_t count) {
    bytes blocks = counter_blocks(prefix, first, count, false);
    for (std::size_t i = 0; i < count; ++i)
        aes_encrypt_block_with(t, blocks.data() + 16 * i, blocks.data() + 16 * i);
    return blocks;
}

// run_vbmi writes a run at an odd address between canaries, checks that the
// canaries are untouched and returns the run.
bytes run_vbmi(const aes_byte_planes& planes, const bytes& prefix, std::uint32_t first,
               std::size_t count) {
    bytes out(16 * count + 67, 0xA5);
    kernel_named(kernel_op::aes, "vbmi")
        ->counter_run(planes, prefix.data(), first, count, out.data() + 1);
    EXPECT_EQ(out[0], 0xA5) << count << " blocks: byte before the run written";
    EXPECT_EQ(bytes(out.end() - 66, out.end()), bytes(66, 0xA5))
        << count << " blocks: bytes after the run written";
    return bytes(out.begin() + 1, out.end() - 66);
}

// Every count up to past four groups, and the edges of groups and of passes
// beyond, from counters that wrap past 2^32 - 1 inside the first group, the
// last group and a later pass, for stores of random keys, plain and masked.
TEST_F(AesVbmi, CounterRunsMatchTheSingleBlockFunction) {
    std::vector<std::size_t> counts;
    for (std::size_t n = 0; n <= 300; ++n)
        counts.push_back(n);
    const std::size_t pass = aes_vbmi_group * aes_vbmi_pass_groups;
    for (const std::size_t edge :
         {std::size_t{383}, std::size_t{384}, pass - 1, pass, pass + 1, pass + aes_vbmi_group + 1,
          2 * pass - 1, 2 * pass, 2 * pass + 1, 3 * pass + 100})
        counts.push_back(edge);
    std::mt19937 rng(5);
    for (int k = 0; k < 3; ++k) {
        bytes key(16);
        for (auto& b : key)
            b = static_cast<std::uint8_t>(rng());
        bytes prefix(12);
        for (auto& b : prefix)
            b = static_cast<std::uint8_t>(rng());
        test_tables tables(static_cast<unsigned>(rng()));
        const table_store& t = tables.get(key, k != 0);
        const aes_byte_planes& planes = tables.planes();
        for (const std::uint32_t first : {1u, 0xFFFFFFF0u, 0xFFFFFEC0u + 7u, 0xFFFFFA00u + 3u}) {
            for (const std::size_t count : counts) {
                const bool far = first > 0xFFFFFF00u || count <= 3 * aes_vbmi_group + 5;
                if (!far && count < 300)
                    continue;  // 198-299 are swept from the two firsts that wrap early
                EXPECT_EQ(run_vbmi(planes, prefix, first, count),
                          expected_run(t, prefix, first, count))
                    << "key " << k << ", " << count << " blocks from " << first;
            }
        }
    }
}

// A counter block is any block whose last four bytes are read as a
// big-endian count: each known answer (FIPS 197 and every AESAVS record,
// the DECRYPT ones read the other way round) is block 0, 63 or 64 of a run.
TEST_F(AesVbmi, KnownAnswersAsCounterBlocks) {
    struct answer {
        bytes key, plaintext;
        std::string ciphertext;
    };
    std::vector<answer> answers;
    const auto doc = test::read_json("fips197_aes128.json");
    for (const char* name : {"appendix_b", "appendix_c1"}) {
        const auto& ex = doc.at(name);
        answers.push_back({from_hex(ex.at("key")), from_hex(ex.at("input")), ex.at("output")});
    }
    for (const char* file :
         {"ECBGFSbox128.rsp", "ECBKeySbox128.rsp", "ECBVarKey128.rsp", "ECBVarTxt128.rsp"}) {
        for (const auto& rec : test::read_rsp(file))
            answers.push_back({rec.hex("KEY"), rec.hex("PLAINTEXT"), rec.at("CIPHERTEXT")});
    }
    ASSERT_EQ(answers.size(), 2u + 14 + 42 + 256 + 256);
    test_tables tables;
    for (const answer& a : answers) {
        tables.get(a.key, true);
        const bytes prefix(a.plaintext.begin(), a.plaintext.begin() + 12);
        const std::uint32_t count = std::uint32_t{a.plaintext[12]} << 24 |
                                    std::uint32_t{a.plaintext[13]} << 16 |
                                    std::uint32_t{a.plaintext[14]} << 8 | a.plaintext[15];
        for (const std::uint32_t at : {0u, 63u, 64u}) {
            const bytes run = run_vbmi(tables.planes(), prefix, count - at, 65);
            EXPECT_EQ(to_hex(run.data() + 16 * at, 16), a.ciphertext)
                << to_hex(a.plaintext) << " as block " << at;
        }
    }
}

// The library's block function gives the scalar kernel's bytes for runs
// below and from the byte-sliced kernel's threshold, with each AES kernel
// pinned in the kernel table; a fixed store's planes are made once and found
// again by its address.
TEST_F(AesVbmi, LibraryRunsOnEveryKernel) {
    test_tables tables;
    const table_store& reference = tables.get(test::build_key(), false);
    const bytes prefix = from_hex("cafebabefacedbaddecaf888");
    const std::string saved = kernel_name(active_kernels(), kernel_op::aes);
    for (const std::size_t count :
         {std::size_t{1}, aes_vbmi_min_blocks - 1, aes_vbmi_min_blocks, std::size_t{600}}) {
        const bytes expected = expected_run(reference, prefix, 0xFFFFFFF0u, count);
        for (const char* k : {"scalar", "vbmi"}) {
            ASSERT_TRUE(pin_kernel(kernel_op::aes, k));
            ASSERT_STREQ(kernel_name(active_kernels(), kernel_op::aes), k);
            bytes out(16 * count);
            fixed_table_block<round_tables>{}.encrypt_counter_run(prefix.data(), 0xFFFFFFF0u, count,
                                                                  out.data());
            EXPECT_EQ(out, expected) << count << " blocks, kernel " << k;
        }
    }
    pin_kernel(kernel_op::aes, saved);
    EXPECT_NE(aes_byte_planes_of(round_tables), nullptr);
    EXPECT_EQ(aes_byte_planes_of(round_tables), aes_byte_planes_of(round_tables));
}

// Stores past the slots for planes get none; the block function's runs over
// them, with the byte-sliced kernel pinned, still give the right bytes,
// through the scalar kernel.
TEST_F(AesVbmi, StoresPastTheSlotsFallBackToTheScalarKernel) {
    // Each store lives for the rest of the process, as the slots expect.
    static std::vector<std::unique_ptr<test_tables>> stores;
    const bytes prefix = from_hex("000102030405060708090a0b");
    std::mt19937 rng(8);
    int without = 0;
    const std::string saved = kernel_name(active_kernels(), kernel_op::aes);
    ASSERT_TRUE(pin_kernel(kernel_op::aes, "vbmi"));
    for (int n = 0; n < 6; ++n) {
        bytes key(16);
        for (auto& b : key)
            b = static_cast<std::uint8_t>(rng());
        stores.push_back(std::make_unique<test_tables>());
        const table_store& t = stores.back()->get(key, true);
        const aes_byte_planes* planes = aes_byte_planes_of(t);
        if (planes == nullptr) {
            ++without;
        } else {
            EXPECT_EQ(std::memcmp(planes, &stores.back()->planes(), sizeof *planes), 0);
        }
        bytes out(16 * 100);
        table_block{{&t, planes}}.encrypt_counter_run(prefix.data(), 5, 100, out.data());
        EXPECT_EQ(out, expected_run(t, prefix, 5, 100)) << "store " << n;
    }
    pin_kernel(kernel_op::aes, saved);
    EXPECT_GE(without, 2) << "four slots at most, one or more taken by other tests";
}

struct key_file_case {
    const char* content;
    std::size_t key_size;
    bool valid;
};

TEST(KeyFile, AcceptsHexWithSurroundingWhiteSpaceOnly) {
    const char* const k16 = "000102030405060708090a0b0c0d0e0f";
    const char* const k32 = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
    const key_file_case cases[] = {
        {"000102030405060708090a0b0c0d0e0f", 16, true},
        {"000102030405060708090A0B0C0D0E0F\n", 16, true},
        {"  \t\r\n000102030405060708090a0b0c0d0e0f \r\n\n", 16, true},
        {"", 16, false},
        {"000102030405060708090a0b0c0d0e", 16, false},      // 30 digits
        {"000102030405060708090a0b0c0d0e0f00", 16, false},  // 34 digits
        {"000102030405060708090a0b0c0d0e0g", 16, false},
        {"00010203040506070809 0a0b0c0d0e0f", 16, false},  // white space inside
        {"0x0102030405060708090a0b0c0d0e0f", 16, false},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f\n", 32, true},
        {"000102030405060708090a0b0c0d0e0f", 32, false},  // a gcm key where a siv key belongs
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", 16, false},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e", 32, false},
    };
    const std::string path = "key-file-test.hex";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.content) + " as " + std::to_string(c.key_size) + " bytes");
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(c.content, f);
        std::fclose(f);
        std::uint8_t key[32];
        std::string error;
        EXPECT_EQ(read_key_file(path, key, c.key_size, error), c.valid) << error;
        if (c.valid) {
            EXPECT_EQ(to_hex(key, c.key_size), c.key_size == 16 ? k16 : k32);
        } else {
            EXPECT_NE(error.find(path), std::string::npos) << "the message names the file";
            EXPECT_NE(error.find(std::to_string(2 * c.key_size) + " hex digits"), std::string::npos)
                << error;
            if (std::strlen(c.content) > 8) {
                EXPECT_EQ(error.find(std::string(c.content).substr(0, 8)), std::string::npos)
                    << "the message never quotes the content";
            }
        }
    }
    std::remove(path.c_str());
    std::uint8_t key[16];
    std::string error;
    EXPECT_FALSE(read_key_file("no-such-key-file.hex", key, 16, error));
    EXPECT_NE(error.find("no-such-key-file.hex"), std::string::npos);
    EXPECT_NE(error.find("does not exist"), std::string::npos);
}

// A new key file holds a fresh key of the size asked for, in the format the
// reader takes, and is never written over.
TEST(KeyFile, NewKeyFilesAreFreshAndNeverReplaceAFile) {
    for (const std::size_t size : {std::size_t{16}, std::size_t{32}}) {
        SCOPED_TRACE(size);
        const std::string first = "new-key-1.hex", second = "new-key-2.hex";
        std::remove(first.c_str());
        std::remove(second.c_str());
        std::string error;
        ASSERT_TRUE(write_new_key_file(first, size, error)) << error;
        ASSERT_TRUE(write_new_key_file(second, size, error)) << error;
        std::uint8_t a[32], b[32];
        ASSERT_TRUE(read_key_file(first, a, size, error)) << error;
        ASSERT_TRUE(read_key_file(second, b, size, error)) << error;
        EXPECT_NE(to_hex(a, size), to_hex(b, size));
        EXPECT_FALSE(write_new_key_file(first, size, error));
        EXPECT_NE(error.find("exists already"), std::string::npos) << error;
        std::uint8_t again[32];
        ASSERT_TRUE(read_key_file(first, again, size, error)) << error;
        EXPECT_EQ(to_hex(again, size), to_hex(a, size)) << "the first key file was replaced";
        std::remove(first.c_str());
        std::remove(second.c_str());
    }
}

}  // namespace
}  // namespace corvel
