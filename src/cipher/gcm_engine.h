// Galois/Counter Mode (NIST SP 800-38D) over any block function
// (cipher/block_function.h).
//
// Blocks are 16 bytes in memory order; bit 0 of a block is the most
// significant bit of byte 0, and integers in blocks are big-endian. A
// destination is checked once per buffer, not per block: the copies between
// the engine's own blocks go through the checked copy memcpy_s, the text
// passes check their pointers once. Blocks that hold the hash subkey,
// keystream, the accumulator S or the tag T are cleared with secure_clear
// before an operation returns.
//
// A call's first batch of block encryptions carries, for a 12-byte IV, the
// zero block (giving H), J0 (giving the tag mask) and the first counter
// blocks together, so a short text costs one batch.
//
// Departures from the standard: tags of any length from 4 to 16 bytes; an IV
// of length 0 is accepted (its J0 is all zero); decryption verifies the tag
// before it writes any plaintext.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cipher/block_function.h"
#include "cipher/constant_time.h"
#include "cipher/counter_mode.h"
#include "cipher/engine_results.h"
#include "cipher/ghash.h"
#include "cipher/xor_keystream.h"
#include "common/byte_order.h"
#include "common/checked_copy.h"
#include "common/secure_clear.h"

namespace corvel {

inline constexpr std::uint32_t gcm_min_tag = 4;
inline constexpr std::uint32_t gcm_max_tag = 16;

// Counter blocks encrypted together: four chunks of the block function's
// round-by-round path, one pass of eight 64-block groups of the byte-sliced
// kernel, whose cost per block falls with the groups that share a pass. The
// first batch of a call is one narrow batch that carries H, the tag mask and
// the first counter blocks.
inline constexpr std::uint32_t gctr_batch = 4 * aes_chunk;
inline constexpr std::uint32_t gcm_first_keystream = aes_lanes - 2;
static_assert(1 + gcm_first_keystream <= aes_first_counters,
              "the block function's counter batch holds J0 and the first keystream");

// derive_j0 writes the pre-counter block into j0: IV || 00 00 00 01 for a
// 12-byte IV (h is not read), else GHASH under h of the IV and its IV length
// block. Returns 0; -1, -2 or -3 when the copy of the IV or a fill of bytes
// 12-14 or 15 fails; -4 when clearing the IV length block fails.
int derive_j0(const std::uint8_t* h, const std::uint8_t* iv, std::uint32_t iv_length,
              std::uint8_t* j0, std::size_t j0_size);

// build_length_block writes the last block GHASH absorbs: the AAD's and the
// text's lengths in bits, each a 64-bit big-endian integer.
void build_length_block(std::uint32_t aad_length, std::uint32_t length, std::uint8_t* block);

// gcm_tag writes T = S XOR tag_mask, S being GHASH under h over the AAD, the
// ciphertext and the length block, each chained from the last.
void gcm_tag(const std::uint8_t* h, const std::uint8_t* tag_mask, const std::uint8_t* aad,
             std::uint32_t aad_length, const std::uint8_t* ciphertext, std::uint32_t length,
             std::uint8_t* t);

// inc32 adds one to bytes 12-15 as a big-endian 32-bit integer modulo 2^32;
// bytes 0-11 never change.
inline void inc32(std::uint8_t* block) {
    store_be32(load_be32(block + 12) + 1, block + 12);
}

// gctr_run is counter mode over length bytes from the counter block counter,
// gctr_batch blocks per batch, and leaves counter at the first block it did
// not use. output may be input; both must be valid for length bytes.
template <block_function Block>
void gctr_run(const Block& block, std::uint8_t* counter, const std::uint8_t* input,
              std::uint32_t length, std::uint8_t* output) {
    const std::uint32_t next =
        counter_mode<gctr_batch>(block, counter, load_be32(counter + 12), input, length, output);
    store_be32(next, counter + 12);
}

// gctr writes data_length bytes of GCTR from the initial counter block icb;
// output may be input. Returns 0, or -1 when icb cannot be copied or a text
// pointer is null (a non-null output is then cleared, as by a refused copy).
template <block_function Block>
int gctr(const Block& block, const std::uint8_t* icb, const std::uint8_t* input,
         std::uint32_t data_length, std::uint8_t* output) {
    std::uint8_t counter[block_size];
    if (memcpy_s(counter, sizeof counter, icb, block_size) != 0) {
        return -1;
    }
    if (data_length != 0 && (input == nullptr || output == nullptr)) {
        memcpy_s(output, data_length, input, data_length);
        return -1;
    }
    gctr_run(block, counter, input, data_length, output);
    return 0;
}

// What one call computes before it touches the text: H, E(J0), the first
// keystream blocks and the counter block after them.
struct gcm_call {
    // Block 0 is H, block 1 the tag mask E(J0), then the first keystream.
    std::uint8_t first[(2 + gcm_first_keystream) * block_size];
    std::uint8_t j0[block_size];
    std::uint8_t counter[block_size];
    std::uint32_t keystream_length;  // bytes of the first keystream the text uses

    const std::uint8_t* h() const { return first; }
    const std::uint8_t* tag_mask() const { return first + block_size; }
    const std::uint8_t* keystream() const { return first + 2 * block_size; }
};

// gcm_begin is what both directions start with: the tag length check (-1),
// then H, J0 and the first batch. Returns 0, -1 for a tag_length outside
// 4..16 (nothing computed), the nonzero result of derive_j0, or copy_failure
// when J0 cannot be copied into the counter block.
template <block_function Block>
int gcm_begin(const Block& block, const std::uint8_t* iv, std::uint32_t iv_length,
              std::uint32_t length, std::uint32_t tag_length, gcm_call& call, int copy_failure) {
    if (tag_length < gcm_min_tag || tag_length > gcm_max_tag) {
        return -1;
    }
    const std::size_t wide = block.wide_run_blocks();
    const bool run_alone = wide != 0 && block_count(length) >= gcm_first_keystream + wide;
    std::uint8_t* const h = call.first;
    // A 12-byte IV gives J0 without H, so H joins the first batch; any other
    // IV is hashed under H first.
    const bool direct = iv_length == 12;
    if (!direct) {
        std::memset(h, 0, block_size);
        block.encrypt_block(h, h);
    }
    const int result = derive_j0(h, iv, iv_length, call.j0, block_size);
    if (result != 0) {
        return result;
    }
    // J0 is copied as its first 12 bytes and its counter word, and each block
    // of the first batch is written the same way, never read back whole, so
    // that each load meets one store (bench/README.md).
    if (memcpy_s(call.counter, block_size, call.j0, 12) != 0) {
        return copy_failure;
    }
    const std::uint32_t j0_count = load_be32(call.j0 + 12);
    // A text whose counter run reaches a wide kernel takes all its keystream
    // from the run, where more blocks of a group cost nothing; the first
    // batch then carries only H and the tag mask.
    const std::uint32_t room = gcm_first_keystream * block_size;
    call.keystream_length = run_alone ? 0 : std::min(length, room);
    const std::uint32_t blocks = block_count(call.keystream_length);
    store_be32(j0_count + 1 + blocks, call.counter + 12);
    block.encrypt_counter_batch(direct, call.j0, j0_count, 1 + blocks,
                                direct ? call.first : call.first + block_size);
    return 0;
}

// gcm_text_pass runs counter mode over the text: the first keystream, then
// batches from the counter block. Returns 0, or -1 for a null text pointer
// (a non-null output is cleared, as by a refused copy).
template <block_function Block>
int gcm_text_pass(const Block& block, gcm_call& call, const std::uint8_t* input,
                  std::uint32_t length, std::uint8_t* output) {
    if (length != 0 && (input == nullptr || output == nullptr)) {
        memcpy_s(output, length, input, length);
        return -1;
    }
    const std::uint32_t first = call.keystream_length;
    xor_keystream(output, input, call.keystream(), first);
    if (length > first) {
        gctr_run(block, call.counter, input + first, length - first, output + first);
    }
    return 0;
}

// gcm_encrypt_with is gcm_encrypt (cipher/gcm.h) over block.
// Returns 0; -1 for a tag_length outside 4..16 (nothing written), for a
// failed copy of J0, for a null text pointer (the tag is not written) or for
// a failed tag copy (the ciphertext is written); or the nonzero result of
// derive_j0 (nothing written).
template <block_function Block>
int gcm_encrypt_with(const Block& block, const std::uint8_t* iv, std::uint32_t iv_length,
                     const std::uint8_t* plaintext, std::uint32_t length,
                     std::uint8_t* ciphertext_out, const std::uint8_t* aad,
                     std::uint32_t aad_length, std::uint8_t* tag_out, std::uint32_t tag_length) {
    gcm_call call;
    int result = gcm_begin(block, iv, iv_length, length, tag_length, call, -1);
    if (result == 0 && gcm_text_pass(block, call, plaintext, length, ciphertext_out) != 0) {
        result = -1;
    }
    if (result == 0) {
        // The ciphertext is hashed as written, read back from ciphertext_out.
        std::uint8_t t[block_size];
        gcm_tag(call.h(), call.tag_mask(), aad, aad_length, ciphertext_out, length, t);
        if (memcpy_s(tag_out, tag_length, t, tag_length) != 0) {
            result = -1;
        }
        secure_clear(t, sizeof t);
    }
    secure_clear(&call, sizeof call);
    return result;
}

// gcm_decrypt_with is gcm_decrypt (cipher/gcm.h) over block. The tag
// is compared over all tag_length bytes whatever they hold, and plaintext_out
// is written only once it has matched. Returns 0; -1 for a tag_length outside
// 4..16 or a null text pointer; the nonzero result of derive_j0; -6 for a
// failed copy of J0; -9 for a tag that does not match. On every failure but a
// null text pointer, plaintext_out is untouched.
template <block_function Block>
int gcm_decrypt_with(const Block& block, const std::uint8_t* iv, std::uint32_t iv_length,
                     const std::uint8_t* ciphertext, std::uint32_t length,
                     std::uint8_t* plaintext_out, const std::uint8_t* aad, std::uint32_t aad_length,
                     const std::uint8_t* tag, std::uint32_t tag_length) {
    gcm_call call;
    int result = gcm_begin(block, iv, iv_length, length, tag_length, call, -6);
    if (result == 0) {
        // One decision, after every byte of the tag has been compared.
        std::uint8_t t[block_size];
        gcm_tag(call.h(), call.tag_mask(), aad, aad_length, ciphertext, length, t);
        if (equal(tag, t, tag_length) == 0) {
            result = tag_mismatch;
        }
        secure_clear(t, sizeof t);
    }
    if (result == 0 && gcm_text_pass(block, call, ciphertext, length, plaintext_out) != 0) {
        result = -1;
    }
    secure_clear(&call, sizeof call);
    return result;
}

}  // namespace corvel
