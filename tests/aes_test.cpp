// The table-driven block function against FIPS 197 and the CAVP known-answer
// files, through tables generated at test time from each vector's key.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>

#include "cipher/aes_block.h"
#include "support/vectors.h"
#include "tablegen/gen_round_tables.h"

namespace corvel {
namespace {

using test::bytes;
using test::from_hex;
using test::to_hex;

struct tables_holder {
    table_store t;
};

std::unique_ptr<tables_holder> make_tables(const bytes& key, bool plain) {
    auto h = std::make_unique<tables_holder>();
    table_randomness r;
    EXPECT_TRUE(fill_os_random(&r, sizeof r));
    gen_round_tables(key.data(), plain ? nullptr : &r, h->t);
    return h;
}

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
        for (bool plain : {true, false}) {
            auto h = make_tables(key, plain);
            EXPECT_EQ(to_hex(encrypt(h->t, input)), output) << "plain=" << plain;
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
        auto h = make_tables(from_hex(ex.at("key")), true);
        const bytes input = from_hex(ex.at("input"));
        std::uint32_t state[4];
        std::uint32_t next[4];
        load_block(input.data(), state);
        for (int r = 0; r < 9; ++r) {
            aes_round(h->t, r, state, next);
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
    std::map<std::string, std::unique_ptr<tables_holder>> by_key;
    for (const char* file :
         {"ECBGFSbox128.rsp", "ECBKeySbox128.rsp", "ECBVarKey128.rsp", "ECBVarTxt128.rsp"}) {
        const auto records = test::read_rsp(file);
        ASSERT_FALSE(records.empty()) << file;
        int checked = 0;
        for (const auto& rec : records) {
            auto& tables = by_key[rec.at("KEY")];
            if (!tables) {
                tables = make_tables(rec.hex("KEY"), false);
            }
            EXPECT_EQ(to_hex(encrypt(tables->t, rec.hex("PLAINTEXT"))), rec.at("CIPHERTEXT"))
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
        auto plain = make_tables(key, true);
        auto masked1 = make_tables(key, false);
        auto masked2 = make_tables(key, false);
        EXPECT_NE(std::memcmp(masked1->t, masked2->t, sizeof(table_store)), 0)
            << "two masked stores should differ";
        for (int n = 0; n < 200; ++n) {
            bytes block(16);
            for (auto& b : block)
                b = static_cast<std::uint8_t>(rng());
            const bytes expected = encrypt(plain->t, block);
            EXPECT_EQ(encrypt(masked1->t, block), expected);
            EXPECT_EQ(encrypt(masked2->t, block), expected);
        }
    }
}

TEST(AesTables, InPlaceAndOddAddressesGiveTheSameOutput) {
    auto h = make_tables(from_hex("2b7e151628aed2a6abf7158809cf4f3c"), false);
    const bytes input = from_hex("3243f6a8885a308d313198a2e0370734");
    const std::string expected = "3925841d02dc09fbdc118597196a0b32";
    for (int offset = 0; offset < 16; ++offset) {
        std::uint8_t buffer[48] = {};
        std::memcpy(buffer + offset, input.data(), 16);
        aes_encrypt_block_with(h->t, buffer + offset, buffer + offset);
        EXPECT_EQ(to_hex(buffer + offset, 16), expected) << "in place at offset " << offset;

        std::uint8_t out[48] = {};
        std::memcpy(buffer + offset, input.data(), 16);
        aes_encrypt_block_with(h->t, buffer + offset, out + 31 - offset);
        EXPECT_EQ(to_hex(out + 31 - offset, 16), expected) << "odd output at " << 31 - offset;
    }
}

// The library's own store is the one the build key makes.
TEST(AesLibrary, BuiltTablesEncryptUnderTheBuildKey) {
    const bytes key = test::build_key();
    ASSERT_EQ(key.size(), 16u);
    auto reference = make_tables(key, true);
    std::mt19937 rng(2);
    bytes zero(16, 0);
    bytes out(16);
    EXPECT_EQ(aes_encrypt_block(zero.data(), out.data()), 0);
    EXPECT_EQ(out, encrypt(reference->t, zero));
    for (int n = 0; n < 100; ++n) {
        bytes block(16);
        for (auto& b : block)
            b = static_cast<std::uint8_t>(rng());
        aes_encrypt_block(block.data(), out.data());
        EXPECT_EQ(out, encrypt(reference->t, block));
    }
}

struct key_file_case {
    const char* content;
    bool valid;
};

TEST(KeyFile, AcceptsHexWithSurroundingWhiteSpaceOnly) {
    const key_file_case cases[] = {
        {"000102030405060708090a0b0c0d0e0f", true},
        {"000102030405060708090A0B0C0D0E0F\n", true},
        {"  \t\r\n000102030405060708090a0b0c0d0e0f \r\n\n", true},
        {"", false},
        {"000102030405060708090a0b0c0d0e", false},      // 30 digits
        {"000102030405060708090a0b0c0d0e0f00", false},  // 34 digits
        {"000102030405060708090a0b0c0d0e0g", false},
        {"00010203040506070809 0a0b0c0d0e0f", false},  // white space inside
        {"0x0102030405060708090a0b0c0d0e0f", false},
    };
    const std::string path = "key-file-test.hex";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(c.content, f);
        std::fclose(f);
        std::uint8_t key[16];
        std::string error;
        EXPECT_EQ(read_key_file(path, key, error), c.valid) << error;
        if (c.valid) {
            EXPECT_EQ(to_hex(key, 16), "000102030405060708090a0b0c0d0e0f");
        } else {
            EXPECT_NE(error.find(path), std::string::npos) << "the message names the file";
            if (std::strlen(c.content) > 8) {
                EXPECT_EQ(error.find(std::string(c.content).substr(0, 8)), std::string::npos)
                    << "the message never quotes the content";
            }
        }
    }
    std::remove(path.c_str());
    std::uint8_t key[16];
    std::string error;
    EXPECT_FALSE(read_key_file("no-such-key-file.hex", key, error));
    EXPECT_NE(error.find("no-such-key-file.hex"), std::string::npos);
}

}  // namespace
}  // namespace corvel
