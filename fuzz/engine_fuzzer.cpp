// The GCM engine over tables generated from an arbitrary key, against
// OpenSSL's AES-128-GCM in both directions.
//
// Input (a header, then the IV, the AAD and the text):
//   0-15   the key
//   16     flags: bit 0 masked tables (else plain), bit 1 in place (output
//          buffer = input buffer), bit 2 a tag length outside 4..16, bit 3
//          the carry-less GHASH kernel where the processor has it (else the
//          portable one), with bit 5 as well the VPCLMULQDQ one where it has
//          that; bit 4 the scalar AES counter kernel instead of the
//          byte-sliced one where the processor has that
//   17     the tag length: 4 + value mod 13 (with flag bit 2: the value
//          itself, moved out of 4..16)
//   18-19  the IV's length, 20-21 the AAD's (little-endian, cut to what the
//          input holds; the IV may be empty or of any other length)
//   22     which tag bit to flip
//   23-30  the seed of the tables' masks; bytes 23-26 (little-endian) also
//          the first counter word of the block function's own check
//
// Oracle: the block function's counter run over the text's blocks and its
// independent blocks over the text equal the reference block function's;
// ciphertext and tag equal OpenSSL's, and those of the engine over
// the plain reference block function (one block at a time, from the
// tests); the engine opens OpenSSL's
// output and OpenSSL opens the engine's; a tag with one bit flipped is
// rejected by both, and the engine leaves the plaintext buffer untouched; a
// tag length outside 4..16 fails at once in both directions, writing nothing.
// OpenSSL takes IVs of 1 to 128 bytes only: for the others the expected
// ciphertext and tag are made from OpenSSL's block function and the GHASH
// values that OpenSSL's GCM reveals under a 12-byte IV (see
// derived_expectation), and OpenSSL opens nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cipher/aes_byte_planes.h"
#include "cipher/block_function.h"
#include "cipher/gcm_engine.h"
#include "cipher/ghash.h"
#include "support/fuzz_check.h"
#include "support/kernel_choice.h"
#include "support/openssl_gcm.h"
#include "tablegen/gen_round_tables.h"
#include "tests/support/reference_block.h"

using namespace corvel;
using namespace corvel::fuzz;

namespace {

constexpr std::size_t header_size = 31;
constexpr std::uint8_t canary = 0xA5;

// splitmix64, so that a seed in the input gives the same masks every run.
std::uint64_t next_random(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

// The byte planes of the store tables_for returned last.
aes_byte_planes& planes_of_tables() {
    static aes_byte_planes planes;
    return planes;
}

// tables_for returns the store for this key (masked from seed, or plain),
// kept from the last input when that had the same header bytes, and makes
// its byte planes with it.
const table_store& tables_for(const std::uint8_t key[16], bool masked, std::uint64_t seed) {
    static table_store tables;
    static std::uint8_t last[25];
    static bool made = false;
    std::uint8_t id[25];
    std::memcpy(id, key, 16);
    id[16] = masked ? 1 : 0;
    std::memcpy(id + 17, &seed, 8);
    if (made && std::memcmp(id, last, sizeof id) == 0) {
        return tables;
    }
    if (masked) {
        table_randomness randomness;
        std::uint32_t* words = &randomness.masks[0][0][0];
        const std::size_t count = sizeof randomness / sizeof *words;
        for (std::size_t i = 0; i < count; ++i) {
            words[i] = static_cast<std::uint32_t>(next_random(seed));
        }
        gen_round_tables(key, &randomness, tables);
    } else {
        gen_round_tables(key, nullptr, tables);
    }
    aes_make_byte_planes(tables, planes_of_tables());
    std::memcpy(last, id, sizeof id);
    made = true;
    return tables;
}

// OpenSSL takes IVs of 1 to 128 bytes. For the others (the empty one
// included) the expectation is built from OpenSSL's block function and the
// GHASH values that OpenSSL's GCM reveals under the 12-byte zero IV X: given
// the plaintext that encrypts to a chosen C under X, it tags C with
// S XOR E(X || 1), S being GHASH over the AAD, C and their lengths.
constexpr std::size_t evp_max_iv = 128;

void recovered_ghash(const std::uint8_t key[16], const std::uint8_t* aad, std::size_t aad_length,
                     const std::uint8_t* c, std::size_t length, std::uint8_t s[16]) {
    const std::uint8_t x[12] = {};
    const std::vector<std::uint8_t> zeros(length, 0);
    std::vector<std::uint8_t> keystream_x(length);
    std::uint8_t unused[16];
    evp_gcm_seal(key, x, sizeof x, nullptr, 0, zeros.data(), length, keystream_x.data(), unused);
    std::vector<std::uint8_t> chosen(length);
    for (std::size_t i = 0; i < length; ++i) {
        chosen[i] = static_cast<std::uint8_t>(c[i] ^ keystream_x[i]);
    }
    std::vector<std::uint8_t> same(length);
    std::uint8_t tag_x[16];
    evp_gcm_seal(key, x, sizeof x, aad, aad_length, chosen.data(), length, same.data(), tag_x);
    FUZZ_CHECK(std::equal(same.begin(), same.end(), c));
    std::uint8_t j0_x[16] = {};
    j0_x[15] = 1;
    std::uint8_t mask_x[16];
    evp_aes_block(key, j0_x, mask_x);
    for (int i = 0; i < 16; ++i) {
        s[i] = static_cast<std::uint8_t>(tag_x[i] ^ mask_x[i]);
    }
}

// next_counter adds one to the last four bytes, a big-endian count mod 2^32.
void next_counter(std::uint8_t block[16]) {
    std::uint32_t count = std::uint32_t{block[12]} << 24 | std::uint32_t{block[13]} << 16 |
                          std::uint32_t{block[14]} << 8 | block[15];
    ++count;
    for (int i = 0; i < 4; ++i) {
        block[15 - i] = static_cast<std::uint8_t>(count >> (8 * i));
    }
}

// derived_expectation: J0 is GHASH over the IV and its length block, which is
// exactly S for an empty AAD and C = the IV; the text is encrypted under
// inc32(J0), inc32 of that, ...; the tag is S XOR E(J0).
void derived_expectation(const std::uint8_t key[16], const std::uint8_t* iv, std::size_t iv_length,
                         const std::uint8_t* aad, std::size_t aad_length, const std::uint8_t* text,
                         std::size_t length, std::uint8_t* ciphertext, std::uint8_t tag[16]) {
    std::uint8_t j0[16];
    recovered_ghash(key, nullptr, 0, iv, iv_length, j0);
    std::uint8_t counter[16];
    std::memcpy(counter, j0, 16);
    std::uint8_t keystream[16];
    for (std::size_t i = 0; i < length; ++i) {
        if (i % 16 == 0) {
            next_counter(counter);
            evp_aes_block(key, counter, keystream);
        }
        ciphertext[i] = static_cast<std::uint8_t>(text[i] ^ keystream[i % 16]);
    }
    std::uint8_t s[16];
    recovered_ghash(key, aad, aad_length, ciphertext, length, s);
    std::uint8_t mask[16];
    evp_aes_block(key, j0, mask);
    for (int i = 0; i < 16; ++i) {
        tag[i] = static_cast<std::uint8_t>(s[i] ^ mask[i]);
    }
}

// check_block_function holds the operations that the engine calls with at
// most one batch (the counter run) or not at all (independent blocks) to
// the reference over every count the text gives: the counter run over the
// text's blocks from the counter word first, on every AES kernel the
// processor has, the independent blocks over its whole blocks.
void check_block_function(const table_store& store, const std::uint8_t* prefix, std::uint32_t first,
                          const std::uint8_t* text, std::size_t length) {
    const table_block block{{&store, &planes_of_tables()}};
    const auto reference = test::reference_over(store);
    const std::size_t count = (length + 15) / 16;
    std::vector<std::uint8_t> expected(16 * count);
    reference.encrypt_counter_run(prefix, first, count, expected.data());
    const std::string chosen = kernel_name(active_kernels(), kernel_op::aes);
    for (const char* k : kernels_of(kernel_op::aes)) {
        if (!pin_kernel(kernel_op::aes, k)) {
            continue;
        }
        std::vector<std::uint8_t> run(16 * count);
        block.encrypt_counter_run(prefix, first, count, run.data());
        FUZZ_CHECK(run == expected);
    }
    FUZZ_CHECK(pin_kernel(kernel_op::aes, chosen));
    const std::size_t whole = length / 16;
    std::vector<std::uint8_t> blocks(text, text + 16 * whole);
    std::vector<std::uint8_t> expected_blocks(16 * whole);
    block.encrypt_blocks(blocks.data(), blocks.data(), whole);
    reference.encrypt_blocks(text, expected_blocks.data(), whole);
    FUZZ_CHECK(blocks == expected_blocks);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < header_size) {
        return 0;
    }
    const std::uint8_t* key = data;
    const std::uint8_t flags = data[16];
    const bool masked = (flags & 1) != 0;
    const bool in_place = (flags & 2) != 0;
    const bool bad_tag_length = (flags & 4) != 0;
    use_ghash_kernel((flags & 8) != 0, (flags & 32) != 0);
    use_aes_kernel((flags & 16) == 0);
    std::uint32_t tag_length = 4 + data[17] % 13;
    if (bad_tag_length) {
        tag_length = data[17] < 4 ? data[17] : std::uint32_t{data[17]} + 13;
    }
    std::size_t left = size - header_size;
    const std::size_t iv_length = std::min<std::size_t>(data[18] | data[19] << 8, left);
    left -= iv_length;
    const std::size_t aad_length = std::min<std::size_t>(data[20] | data[21] << 8, left);
    left -= aad_length;
    const std::size_t length = left;
    const std::uint8_t flip = data[22];
    std::uint64_t seed = 0;
    std::memcpy(&seed, data + 23, 8);

    const std::uint8_t* iv = data + header_size;
    const std::uint8_t* aad = iv + iv_length;
    const std::uint8_t* text = aad + aad_length;
    const table_store& store = tables_for(key, masked, seed);
    const table_block block{{&store, &planes_of_tables()}};
    const auto iv32 = static_cast<std::uint32_t>(iv_length);
    const auto aad32 = static_cast<std::uint32_t>(aad_length);
    const auto length32 = static_cast<std::uint32_t>(length);

    // Exact-size heap buffers, so that the sanitizer sees every byte past
    // their ends; the engine's output starts from canaries.
    std::vector<std::uint8_t> out(text, text + length);
    std::vector<std::uint8_t> separate(length, canary);
    std::uint8_t* ciphertext = in_place ? out.data() : separate.data();
    std::vector<std::uint8_t> tag(std::max<std::uint32_t>(tag_length, 1), canary);

    if (bad_tag_length) {
        const std::vector<std::uint8_t> before = in_place ? out : separate;
        FUZZ_CHECK(gcm_encrypt_with(block, iv, iv32, out.data(), length32, ciphertext, aad, aad32,
                                    tag.data(), tag_length) == -1);
        FUZZ_CHECK(gcm_decrypt_with(block, iv, iv32, out.data(), length32, ciphertext, aad, aad32,
                                    tag.data(), tag_length) == -1);
        FUZZ_CHECK(std::equal(before.begin(), before.end(), ciphertext));
        FUZZ_CHECK(std::all_of(tag.begin(), tag.end(), [](std::uint8_t b) { return b == canary; }));
        return 0;
    }

    // The counter run's prefix is the key's last 12 bytes, its first
    // counter word the seed's low four bytes, so that inputs choose where it
    // wraps.
    std::uint32_t first_counter = 0;
    std::memcpy(&first_counter, data + 23, 4);
    check_block_function(store, key + 4, first_counter, text, length);

    std::vector<std::uint8_t> expected(length);
    std::uint8_t expected_tag[16];
    const bool evp_takes_iv = iv_length >= 1 && iv_length <= evp_max_iv;
    if (!evp_takes_iv) {
        derived_expectation(key, iv, iv_length, aad, aad_length, text, length, expected.data(),
                            expected_tag);
    } else {
        evp_gcm_seal(key, iv, iv_length, aad, aad_length, text, length, expected.data(),
                     expected_tag);
    }

    // Encryption: the engine's ciphertext and tag are those of the engine
    // over the reference block function, and OpenSSL's.
    std::vector<std::uint8_t> reference(length);
    std::vector<std::uint8_t> reference_tag(tag.size());
    FUZZ_CHECK(gcm_encrypt_with(test::reference_over(store), iv, iv32, text, length32,
                                reference.data(), aad, aad32, reference_tag.data(),
                                tag_length) == 0);
    FUZZ_CHECK(gcm_encrypt_with(block, iv, iv32, out.data(), length32, ciphertext, aad, aad32,
                                tag.data(), tag_length) == 0);
    FUZZ_CHECK(std::equal(reference.begin(), reference.end(), ciphertext));
    FUZZ_CHECK(reference_tag == tag);
    FUZZ_CHECK(std::equal(expected.begin(), expected.end(), ciphertext));
    FUZZ_CHECK(std::equal(tag.begin(), tag.end(), expected_tag));

    // Decryption of OpenSSL's output by the engine.
    std::vector<std::uint8_t> opened(expected);
    std::vector<std::uint8_t> opened_separate(length, canary);
    std::uint8_t* plaintext = in_place ? opened.data() : opened_separate.data();
    FUZZ_CHECK(gcm_decrypt_with(block, iv, iv32, opened.data(), length32, plaintext, aad, aad32,
                                expected_tag, tag_length) == 0);
    FUZZ_CHECK(std::equal(text, text + length, plaintext));

    // Decryption of the engine's output by OpenSSL.
    std::vector<std::uint8_t> evp_plaintext(length);
    if (evp_takes_iv) {
        FUZZ_CHECK(evp_gcm_open(key, iv, iv_length, aad, aad_length, ciphertext, length, tag.data(),
                                tag_length, evp_plaintext.data()));
        FUZZ_CHECK(std::equal(text, text + length, evp_plaintext.begin()));
    }

    // A changed tag opens nowhere, and the engine writes no plaintext.
    tag[flip % (8 * tag_length) / 8] ^= static_cast<std::uint8_t>(1 << (flip % 8));
    std::vector<std::uint8_t> untouched(expected);
    std::vector<std::uint8_t> untouched_separate(length, canary);
    std::uint8_t* rejected = in_place ? untouched.data() : untouched_separate.data();
    const std::vector<std::uint8_t> before(rejected, rejected + length);
    FUZZ_CHECK(gcm_decrypt_with(block, iv, iv32, untouched.data(), length32, rejected, aad, aad32,
                                tag.data(), tag_length) == tag_mismatch);
    FUZZ_CHECK(std::equal(before.begin(), before.end(), rejected));
    if (evp_takes_iv) {
        FUZZ_CHECK(!evp_gcm_open(key, iv, iv_length, aad, aad_length, ciphertext, length,
                                 tag.data(), tag_length, evp_plaintext.data()));
    }
    return 0;
}
