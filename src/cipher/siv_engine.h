// AES-SIV (RFC 5297) over any two forward block functions: S2V, a CMAC-based
// pseudo-random function of a vector of strings, under the first; counter
// mode from the synthetic IV under the second.
//
// Written once, as templates over block functions (cipher/block_function.h),
// like the GCM engine: the library binds its two table stores, tests bind
// stores generated from a vector's key. Only the forward function is ever
// called; there is no key schedule.
//
// Lengths are 32-bit byte counts. The CMAC subkeys, S2V's running value and
// the keystream are cleared with secure_clear before an operation returns.
// Which blocks are processed depends on lengths only; no branch or index
// depends on secret data beyond the block function's own table lookups.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cipher/block_function.h"
#include "cipher/block_size.h"
#include "cipher/constant_time.h"
#include "cipher/counter_mode.h"
#include "cipher/engine_results.h"
#include "cipher/xor_keystream.h"
#include "common/byte_order.h"
#include "common/secure_clear.h"

namespace corvel {

inline constexpr std::uint8_t siv_reduction = 0x87;  // x^128 = x^7 + x^2 + x + 1

// S2V takes at most 127 strings; the text is always the last one.
inline constexpr std::size_t siv_max_components = 126;

// One string of the associated-data vector.
struct siv_component {
    const std::uint8_t* data;
    std::uint32_t length;
};

// siv_double multiplies the block by x in GF(2^128) (RFC 5297 dbl): shift
// left by one bit and, when the bit shifted out was 1, XOR 0x87 into the last
// byte. The reduction is masked, never branched on.
inline void siv_double(std::uint8_t* b) {
    const std::uint8_t carry = mask_from_bit(static_cast<std::uint32_t>(b[0] >> 7));
    for (std::uint32_t i = 0; i + 1 < block_size; ++i) {
        b[i] = static_cast<std::uint8_t>(b[i] << 1 | b[i + 1] >> 7);
    }
    b[block_size - 1] = static_cast<std::uint8_t>(b[block_size - 1] << 1 ^ (siv_reduction & carry));
}

// The CMAC subkeys (NIST SP 800-38B): L = E(0^128), once = L·x, twice = L·x².
struct cmac_subkeys {
    std::uint8_t once[block_size];
    std::uint8_t twice[block_size];
};

template <block_function Block>
void derive_cmac_subkeys(const Block& block, cmac_subkeys& keys) {
    for (std::uint32_t i = 0; i < block_size; ++i) {
        keys.once[i] = 0;
    }
    block.encrypt_block(keys.once, keys.once);
    siv_double(keys.once);
    for (std::uint32_t i = 0; i < block_size; ++i) {
        keys.twice[i] = keys.once[i];
    }
    siv_double(keys.twice);
}

inline void clear_cmac_subkeys(cmac_subkeys& keys) {
    secure_clear(&keys, sizeof keys);
}

// cmac writes AES-CMAC of length bytes of data into mac16. With xor_end
// non-null (and length at least 16), the 16 bytes at xor_end are XORed into
// the last 16 bytes of the message first: S2V's xorend, without a copy of the
// message. An empty message is one padded block.
//
// The chain reads every block but the last two straight from data; the last
// two (one, for a message of one block) are copied out, where the xorend,
// the padding and the subkey are applied.
template <block_function Block>
void cmac(const Block& block, const cmac_subkeys& keys, const std::uint8_t* data,
          std::uint32_t length, const std::uint8_t* xor_end, std::uint8_t* mac16) {
    const std::uint32_t blocks = length == 0 ? 1 : (length - 1) / block_size + 1;
    const std::uint32_t tail_blocks = blocks >= 2 ? 2 : 1;
    const std::uint32_t tail_start = block_size * (blocks - tail_blocks);
    const std::uint32_t tail_length = length - tail_start;  // up to 32
    std::uint8_t tail[2 * block_size] = {};
    if (tail_length != 0) {
        std::memcpy(tail, data + tail_start, tail_length);
    }
    const bool complete = length != 0 && length % block_size == 0;
    if (!complete) {
        tail[tail_length] = 0x80;
    }
    if (xor_end != nullptr) {
        xor_keystream(tail + tail_length - block_size, tail + tail_length - block_size, xor_end,
                      block_size);
    }
    // A complete last block takes the first subkey, a padded one the second.
    std::uint8_t* const last = tail + block_size * (tail_blocks - 1);
    xor_keystream(last, last, complete ? keys.once : keys.twice, block_size);

    std::uint8_t x[block_size] = {};
    // Stepped by pointer, which GCC's -Warray-bounds follows (bench/README.md).
    for (const std::uint8_t* const end = data + tail_start; data != end; data += block_size) {
        xor_keystream(x, x, data, block_size);
        block.encrypt_block(x, x);
    }
    for (std::uint32_t i = 0; i < tail_blocks; ++i) {
        xor_keystream(x, x, tail + block_size * i, block_size);
        block.encrypt_block(x, x);
    }
    for (std::uint32_t b = 0; b < block_size; ++b) {
        mac16[b] = x[b];
    }
    secure_clear(x, sizeof x);
    secure_clear(tail, sizeof tail);
}

// s2v writes S2V(ad[0], ..., ad[ad_count - 1], text) into v16 (RFC 5297
// 2.4). The CMAC subkeys are derived from E(0^128) here and cleared before it
// returns. Returns 0, or siv_too_many_components for more than 126 strings
// of associated data (v16 untouched).
template <block_function Block>
int s2v(const Block& block, const siv_component* ad, std::size_t ad_count, const std::uint8_t* text,
        std::uint32_t length, std::uint8_t* v16) {
    if (ad_count > siv_max_components) {
        return siv_too_many_components;
    }
    cmac_subkeys keys;
    derive_cmac_subkeys(block, keys);
    const std::uint8_t zero[block_size] = {};
    std::uint8_t d[block_size];
    std::uint8_t t[block_size];
    cmac(block, keys, zero, block_size, nullptr, d);
    for (std::size_t i = 0; i < ad_count; ++i) {
        siv_double(d);
        cmac(block, keys, ad[i].data, ad[i].length, nullptr, t);
        for (std::uint32_t b = 0; b < block_size; ++b) {
            d[b] ^= t[b];
        }
    }
    if (length >= block_size) {
        cmac(block, keys, text, length, d, v16);
    } else {
        // A short text is padded to one block and XORed with dbl(D).
        siv_double(d);
        for (std::uint32_t b = 0; b < block_size; ++b) {
            const std::uint8_t padded =
                b < length ? text[b] : static_cast<std::uint8_t>(b == length ? 0x80 : 0);
            t[b] = static_cast<std::uint8_t>(padded ^ d[b]);
        }
        cmac(block, keys, t, block_size, nullptr, v16);
    }
    clear_cmac_subkeys(keys);
    secure_clear(d, sizeof d);
    secure_clear(t, sizeof t);
    return 0;
}

// Blocks of keystream per counter run: one chunk of the counter-run kernel.
inline constexpr std::uint32_t siv_ctr_batch = 128;

// siv_ctr writes length bytes of input XORed with the keystream of counter
// mode from v16, with bits 31 and 63 (the top bits of bytes 12 and 8) cleared
// as the initial counter and the full 128-bit increment. output may be input;
// both must be valid for length bytes.
//
// The counter runs go through encrypt_counter_run, which counts in the last
// 32-bit word only. That is the 128-bit increment here: with bit 31 cleared
// the word starts at most at 0x7FFFFFFF, and a 32-bit length takes at most
// 2^28 blocks, so the word never passes 0xFFFFFFFF and never carries.
template <block_function Block>
void siv_ctr(const Block& block, const std::uint8_t* v16, const std::uint8_t* input,
             std::uint32_t length, std::uint8_t* output) {
    std::uint8_t q[block_size];
    for (std::uint32_t b = 0; b < block_size; ++b) {
        q[b] = v16[b];
    }
    q[8] &= 0x7F;
    q[12] &= 0x7F;
    counter_mode<siv_ctr_batch>(block, q, load_be32(q + 12), input, length, output);
    secure_clear(q, sizeof q);
}

// siv_encrypt_with seals length bytes of plaintext: the synthetic IV V =
// S2V(ad..., plaintext) into v_out (16 bytes), the ciphertext into
// ciphertext_out (length bytes; may be plaintext itself, no other overlap).
// mac_block is the S2V key K1, ctr_block the counter-mode key K2. Returns 0,
// or siv_too_many_components (nothing written).
template <block_function MacBlock, block_function CtrBlock>
int siv_encrypt_with(const MacBlock& mac_block, const CtrBlock& ctr_block, const siv_component* ad,
                     std::size_t ad_count, const std::uint8_t* plaintext, std::uint32_t length,
                     std::uint8_t* v_out, std::uint8_t* ciphertext_out) {
    std::uint8_t v[block_size];
    const int result = s2v(mac_block, ad, ad_count, plaintext, length, v);
    if (result != 0) {
        return result;
    }
    siv_ctr(ctr_block, v, plaintext, length, ciphertext_out);
    for (std::uint32_t b = 0; b < block_size; ++b) {
        v_out[b] = v[b];
    }
    return 0;
}

// siv_decrypt_with opens length bytes of ciphertext under the synthetic IV
// v (16 bytes): it decrypts into plaintext_out (may be ciphertext itself, no
// other overlap), recomputes S2V over what it decrypted and compares all 16
// bytes with v before deciding once. Returns 0; tag_mismatch, with
// plaintext_out cleared to zero; or siv_too_many_components (nothing
// written).
template <block_function MacBlock, block_function CtrBlock>
int siv_decrypt_with(const MacBlock& mac_block, const CtrBlock& ctr_block, const siv_component* ad,
                     std::size_t ad_count, const std::uint8_t* v, const std::uint8_t* ciphertext,
                     std::uint32_t length, std::uint8_t* plaintext_out) {
    if (ad_count > siv_max_components) {
        return siv_too_many_components;
    }
    // V is held locally, so the comparison reads what the caller passed even
    // when plaintext_out overlaps it.
    std::uint8_t expected[block_size];
    for (std::uint32_t b = 0; b < block_size; ++b) {
        expected[b] = v[b];
    }
    siv_ctr(ctr_block, expected, ciphertext, length, plaintext_out);
    std::uint8_t computed[block_size];
    s2v(mac_block, ad, ad_count, plaintext_out, length, computed);
    const std::uint32_t match = equal(expected, computed, block_size);
    secure_clear(computed, sizeof computed);
    if (match == 0) {
        secure_clear(plaintext_out, length);
        return tag_mismatch;
    }
    return 0;
}

}  // namespace corvel
