// Galois/Counter Mode (NIST SP 800-38D) over any forward block function.
//
// The engine is written once, as templates over the block function, so that
// the library binds its table-driven aes_encrypt_block and tests bind tables
// generated from a vector's key, with the same code and no indirect call.
// Block is anything callable as encrypt_block(in16, out16); in16 and out16 may
// be the same buffer.
//
// Blocks are 16 bytes in memory order; bit 0 of a block is the most
// significant bit of byte 0, and integers in blocks are big-endian. Every
// copy between buffers goes through the checked copy memcpy_s. Blocks that
// hold the hash subkey, keystream, the accumulator S or the tag T are cleared
// with secure_clear before an operation returns.
//
// Departures from the standard: tags of any length from 4 to 16 bytes; an IV
// of length 0 is accepted (its J0 is all zero); decryption verifies the tag
// before it writes any plaintext.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cipher/constant_time.h"
#include "cipher/gcm.h"
#include "common/checked_copy.h"
#include "common/secure_clear.h"

namespace corvel {

inline constexpr std::uint32_t gcm_block = 16;
inline constexpr std::uint32_t gcm_min_tag = 4;
inline constexpr std::uint32_t gcm_max_tag = 16;
inline constexpr std::uint8_t gcm_reduction = 0xE1;  // R = 11100001 || 0^120

inline constexpr int fill_cut_short = 162;  // checked_fill: count above dest_size

// checked_fill writes count bytes of the low byte of value to dest and
// returns 0, when dest is non-null, count <= dest_size and dest_size is at
// most 0x7FFFFFFF. Otherwise, tested in this order: dest_size 0 or above
// 0x7FFFFFFF gives 34 and writes nothing; a null dest gives 22; a count above
// dest_size fills all dest_size bytes and gives 162.
int checked_fill(void* dest, std::uint64_t dest_size, int value, std::uint64_t count);

// xor_block sets a = a XOR b over 16 bytes.
inline void xor_block(std::uint8_t* a, const std::uint8_t* b) {
    for (std::uint32_t i = 0; i < gcm_block; ++i) {
        a[i] ^= b[i];
    }
}

// xor_bytes sets a[i] = a[i] XOR b[i] for i below n.
inline void xor_bytes(std::uint8_t* a, const std::uint8_t* b, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) {
        a[i] ^= b[i];
    }
}

// shift_right_one shifts the 128-bit block v right by one bit: each byte takes
// the low bit of the byte before it as its new top bit, byte 0 takes a zero.
inline void shift_right_one(std::uint8_t* v) {
    for (std::uint32_t i = gcm_block - 1; i > 0; --i) {
        v[i] = static_cast<std::uint8_t>(v[i] >> 1 | v[i - 1] << 7);
    }
    v[0] = static_cast<std::uint8_t>(v[0] >> 1);
}

// multiply_by_x multiplies v by x in GF(2^128): shift right by one bit and,
// when the bit shifted out was 1, reduce by XORing r into byte 0. The
// reduction is masked rather than branched on, as v carries secret data.
inline void multiply_by_x(std::uint8_t* v, std::uint8_t r) {
    const std::uint8_t carry = mask_from_bit(v[15]);
    shift_right_one(v);
    v[0] ^= static_cast<std::uint8_t>(r & carry);
}

// inc32 adds one to bytes 12-15 as a big-endian 32-bit integer modulo 2^32;
// bytes 0-11 never change.
inline void inc32(std::uint8_t* block) {
    for (int i = 15; i >= 12; --i) {
        ++block[i];
        if (block[i] != 0) {
            break;
        }
    }
}

// block_count is the number of 16-byte blocks, the last maybe partial, in
// length bytes; it does not overflow near 2^32.
inline std::uint32_t block_count(std::uint32_t length) {
    return length / gcm_block + (length % gcm_block != 0 ? 1u : 0u);
}

// gf128_multiply sets z = x • y (SP 800-38D Algorithm 1), bit-serial and
// without tables. y is copied before z is cleared, so z may be y; x must not
// be z. Each bit of x selects through a mask, never a branch, since x is the
// hash subkey. Returns 0, or -1 when the copy of y or the clearing of z fails.
int gf128_multiply(const std::uint8_t* x, const std::uint8_t* y, std::uint8_t* z,
                   std::size_t z_size);

// ghash sets y to GHASH under h of data_length bytes of data, the last block
// extended with zero bytes. It starts from zero when initial is null, else
// from the 16 bytes at initial, which may be y itself to continue a running
// hash. Returns 0, -7 when clearing y fails, -8 when copying initial fails.
int ghash(const std::uint8_t* h, const std::uint8_t* initial, const std::uint8_t* data,
          std::uint32_t data_length, std::uint8_t* y, std::size_t y_size);

// derive_j0 writes the pre-counter block into j0: IV || 00 00 00 01 for a
// 12-byte IV, else GHASH under h of the IV and its IV length block. Returns 0;
// -1, -2 or -3 when the copy of the IV or a fill of bytes 12-14 or 15 fails;
// -4 when clearing the IV length block fails.
int derive_j0(const std::uint8_t* h, const std::uint8_t* iv, std::uint32_t iv_length,
              std::uint8_t* j0, std::size_t j0_size);

// build_length_block writes the last block GHASH absorbs: the AAD's and the
// text's lengths in bits, each a 64-bit big-endian integer.
void build_length_block(std::uint32_t aad_length, std::uint32_t length, std::uint8_t* block);

// gctr writes data_length bytes of GCTR from the initial counter block icb:
// each block of input is copied into output and then XORed with the
// encryption of the counter, so output may be input. Returns 0, or -1 when a
// copy into output fails.
template <typename Block>
int gctr(const Block& encrypt_block, const std::uint8_t* icb, const std::uint8_t* input,
         std::uint32_t data_length, std::uint8_t* output) {
    std::uint8_t counter[gcm_block];
    if (memcpy_s(counter, sizeof counter, icb, gcm_block) != 0) {
        return -1;
    }
    std::uint8_t keystream[gcm_block];
    int result = 0;
    const std::uint32_t n = block_count(data_length);
    for (std::uint32_t i = 0; i < n; ++i) {
        encrypt_block(counter, keystream);
        const std::uint32_t rest = data_length - gcm_block * i;
        if (i + 1 < n) {
            if (memcpy_s(output, rest, input, gcm_block) != 0) {
                result = -1;
                break;
            }
            xor_block(output, keystream);
            input += gcm_block;
            output += gcm_block;
            inc32(counter);
        } else {
            if (memcpy_s(output, rest, input, rest) != 0) {
                result = -1;
                break;
            }
            xor_bytes(output, keystream, rest);
        }
    }
    secure_clear(keystream, sizeof keystream);
    return result;
}

// gcm_start computes what both directions begin with: H, the encryption of
// the zero block; J0; and the first counter block, inc32(J0). Returns 0, the
// nonzero result of derive_j0, or copy_failure when J0 cannot be copied into
// the counter block.
template <typename Block>
int gcm_start(const Block& encrypt_block, const std::uint8_t* iv, std::uint32_t iv_length,
              std::uint8_t* h, std::uint8_t* j0, std::uint8_t* counter, int copy_failure) {
    for (std::uint32_t i = 0; i < gcm_block; ++i) {
        h[i] = 0;
    }
    encrypt_block(h, h);
    const int result = derive_j0(h, iv, iv_length, j0, gcm_block);
    if (result != 0) {
        return result;
    }
    if (memcpy_s(counter, gcm_block, j0, gcm_block) != 0) {
        return copy_failure;
    }
    inc32(counter);
    return 0;
}

// gcm_full_tag computes T = GCTR(J0, S), S being GHASH over the AAD, the
// ciphertext and the length block, each chained from the last. Returns the
// result of that GCTR pass; S is cleared before it returns.
template <typename Block>
int gcm_full_tag(const Block& encrypt_block, const std::uint8_t* h, const std::uint8_t* j0,
                 const std::uint8_t* aad, std::uint32_t aad_length, const std::uint8_t* ciphertext,
                 std::uint32_t length, std::uint8_t* t) {
    std::uint8_t lengths[gcm_block];
    build_length_block(aad_length, length, lengths);
    std::uint8_t s[gcm_block] = {};
    ghash(h, nullptr, aad, aad_length, s, sizeof s);
    ghash(h, s, ciphertext, length, s, sizeof s);
    ghash(h, s, lengths, gcm_block, s, sizeof s);
    const int result = gctr(encrypt_block, j0, s, gcm_block, t);
    secure_clear(s, sizeof s);
    return result;
}

// gcm_encrypt_with is gcm_encrypt (cipher/gcm.h) over encrypt_block.
// Returns 0; -1 for a tag_length outside 4..16 (nothing written), for a
// failed copy of J0, for a failed counter-mode pass over the text (the
// ciphertext may be partly written, the tag is not) or for a failed tag (the
// ciphertext is written); or the nonzero result of derive_j0 (nothing
// written).
template <typename Block>
int gcm_encrypt_with(const Block& encrypt_block, const std::uint8_t* iv, std::uint32_t iv_length,
                     const std::uint8_t* plaintext, std::uint32_t length,
                     std::uint8_t* ciphertext_out, const std::uint8_t* aad,
                     std::uint32_t aad_length, std::uint8_t* tag_out, std::uint32_t tag_length) {
    if (tag_length < gcm_min_tag || tag_length > gcm_max_tag) {
        return -1;
    }
    std::uint8_t h[gcm_block];
    std::uint8_t j0[gcm_block];
    std::uint8_t counter[gcm_block];
    std::uint8_t t[gcm_block] = {};
    int result = gcm_start(encrypt_block, iv, iv_length, h, j0, counter, -1);
    if (result == 0 && gctr(encrypt_block, counter, plaintext, length, ciphertext_out) != 0) {
        result = -1;
    }
    // The ciphertext is hashed as written, read back from ciphertext_out. A
    // tag mask that could not be made gives no tag at all.
    if (result == 0 &&
        (gcm_full_tag(encrypt_block, h, j0, aad, aad_length, ciphertext_out, length, t) != 0 ||
         memcpy_s(tag_out, tag_length, t, tag_length) != 0)) {
        result = -1;
    }
    secure_clear(h, sizeof h);
    secure_clear(t, sizeof t);
    return result;
}

// gcm_decrypt_with is gcm_decrypt (cipher/gcm.h) over encrypt_block. The tag
// is compared over all tag_length bytes whatever they hold, and plaintext_out
// is written only once it has matched. Returns 0; -1 for a tag_length outside
// 4..16 or a failed counter-mode pass into plaintext_out; the nonzero result
// of derive_j0; -6 for a failed copy of J0; -9 for a tag that does not match.
// On every failure but the last pass, plaintext_out is untouched.
template <typename Block>
int gcm_decrypt_with(const Block& encrypt_block, const std::uint8_t* iv, std::uint32_t iv_length,
                     const std::uint8_t* ciphertext, std::uint32_t length,
                     std::uint8_t* plaintext_out, const std::uint8_t* aad, std::uint32_t aad_length,
                     const std::uint8_t* tag, std::uint32_t tag_length) {
    if (tag_length < gcm_min_tag || tag_length > gcm_max_tag) {
        return -1;
    }
    std::uint8_t h[gcm_block];
    std::uint8_t j0[gcm_block];
    std::uint8_t counter[gcm_block];
    std::uint8_t t[gcm_block] = {};
    int result = gcm_start(encrypt_block, iv, iv_length, h, j0, counter, -6);
    if (result == 0) {
        // One decision, after every byte of the tag has been compared. A tag
        // that could not be computed matches nothing.
        const int made = gcm_full_tag(encrypt_block, h, j0, aad, aad_length, ciphertext, length, t);
        if ((equal(tag, t, tag_length) & static_cast<std::uint32_t>(made == 0)) == 0) {
            result = gcm_tag_mismatch;
        }
    }
    if (result == 0 && gctr(encrypt_block, counter, ciphertext, length, plaintext_out) != 0) {
        result = -1;
    }
    secure_clear(h, sizeof h);
    secure_clear(t, sizeof t);
    return result;
}

}  // namespace corvel
