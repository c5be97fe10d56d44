// The GCM engine's operations that are not templates over a block function:
// J0, the length block and the tag (cipher/gcm_engine.h).
#include "cipher/gcm_engine.h"

#include <cstring>

#include "cipher/constant_time.h"
#include "common/byte_order.h"

namespace corvel {

namespace {

// The tag of AAD and text up to these sizes is hashed in one kernel call.
constexpr std::uint32_t short_aad = 16;
constexpr std::uint32_t short_text = 48;

// room_after is what is left of a destination of size bytes past offset.
std::size_t room_after(std::size_t size, std::size_t offset) {
    return size > offset ? size - offset : 0;
}

// gather_short returns the r (0 to 7) bytes at p as a little-endian word, the
// bytes past them zero, reading none past p + r: two overlapping loads for 4
// to 7 bytes, three byte loads for 1 to 3, instead of a loop over the bytes.
std::uint64_t gather_short(const std::uint8_t* p, std::size_t r) {
    if (r >= 4) {
        const std::uint64_t low = load_le32(p);
        const std::uint64_t high = load_le32(p + r - 4);
        return low | high << (8 * (r - 4));
    }
    if (r == 0) {
        return 0;
    }
    return std::uint64_t{p[0]} | std::uint64_t{p[r / 2]} << (8 * (r / 2)) |
           std::uint64_t{p[r - 1]} << (8 * (r - 1));
}

// put_padded_blocks writes the n bytes at data to out extended with zero
// bytes to whole blocks, and returns the end of what it wrote. It writes in
// 8-byte words, the last bytes gathered into a word in a register, so that
// each 8-byte load of the hash that follows meets a single store.
std::uint8_t* put_padded_blocks(const std::uint8_t* data, std::size_t n, std::uint8_t* out) {
    const std::size_t end = block_size * ((n + block_size - 1) / block_size);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::memcpy(out + i, data + i, 8);
    }
    if (i < end) {
        store_le64(gather_short(data + i, n - i), out + i);
        if (i + 8 < end) {
            std::memset(out + i + 8, 0, 8);
        }
    }
    return out + end;
}

}  // namespace

int derive_j0(const std::uint8_t* h, const std::uint8_t* iv, std::uint32_t iv_length,
              std::uint8_t* j0, std::size_t j0_size) {
    if (iv_length == 12) {
        // Where none of the three checked steps below can be refused: J0 in
        // two stores, the IV's 12 bytes and the word 00 00 00 01, which the
        // engine's reads of J0 match.
        if (j0 != nullptr && iv != nullptr && j0_size >= block_size &&
            j0_size - 12 <= fill_size_limit) {
            static constexpr std::uint8_t one[4] = {0, 0, 0, 1};
            std::memcpy(j0, iv, 12);
            std::memcpy(j0 + 12, one, 4);
            return 0;
        }
        if (memcpy_s(j0, j0_size, iv, 12) != 0) {
            return -1;
        }
        if (checked_fill(j0 + 12, room_after(j0_size, 12), 0, 3) != 0) {
            return -2;
        }
        if (checked_fill(j0 + 15, room_after(j0_size, 15), 1, 1) != 0) {
            return -3;
        }
        return 0;
    }
    std::uint8_t iv_length_block[block_size];
    if (checked_fill(iv_length_block, sizeof iv_length_block, 0, 8) != 0) {
        return -4;
    }
    store_be64(std::uint64_t{iv_length} * 8, iv_length_block + 8);
    ghash(h, nullptr, iv, iv_length, j0, j0_size);
    ghash(h, j0, iv_length_block, block_size, j0, j0_size);
    return 0;
}

void build_length_block(std::uint32_t aad_length, std::uint32_t length, std::uint8_t* block) {
    store_be64(std::uint64_t{aad_length} * 8, block);
    store_be64(std::uint64_t{length} * 8, block + 8);
}

void gcm_tag(const std::uint8_t* h, const std::uint8_t* tag_mask, const std::uint8_t* aad,
             std::uint32_t aad_length, const std::uint8_t* ciphertext, std::uint32_t length,
             std::uint8_t* t) {
    std::uint8_t s[block_size] = {};
    if (aad_length <= short_aad && length <= short_text) {
        // Short inputs: the AAD and the text, each extended with zero bytes
        // to whole blocks, and the length block, gathered into one run of
        // blocks, so that the kernel is called once.
        std::uint8_t run[short_aad + short_text + block_size];
        std::uint8_t* at = put_padded_blocks(aad, aad_length, run);
        at = put_padded_blocks(ciphertext, length, at);
        build_length_block(aad_length, length, at);
        ghash_blocks(h, s, run, static_cast<std::size_t>(at - run) / block_size + 1);
    } else {
        std::uint8_t lengths[block_size];
        build_length_block(aad_length, length, lengths);
        ghash(h, nullptr, aad, aad_length, s, sizeof s);
        ghash(h, s, ciphertext, length, s, sizeof s);
        ghash(h, s, lengths, block_size, s, sizeof s);
    }
    for (std::uint32_t i = 0; i < block_size; i += 8) {
        const std::uint64_t word = load_host64(s + i) ^ load_host64(tag_mask + i);
        std::memcpy(t + i, &word, 8);
    }
    secure_clear(s, sizeof s);
}

}  // namespace corvel
