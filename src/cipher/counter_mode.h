// Counter mode over a block function, the one loop of the GCM and SIV
// engines: keystream in batches of counter blocks, XORed into the text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "cipher/block_function.h"
#include "cipher/block_size.h"
#include "cipher/xor_keystream.h"
#include "common/secure_clear.h"

namespace corvel {

// counter_mode writes to output the length bytes of input XORed with the
// encryption of the counter blocks bytes 0-11 of prefix || first, first + 1,
// ... (big-endian, modulo 2^32), batch blocks per encrypt_counter_run, and
// returns the counter word after the last block it used. output may be
// input; both must be valid for length bytes. The keystream is cleared
// before it returns.
template <std::uint32_t batch, block_function Block>
std::uint32_t counter_mode(const Block& block, const std::uint8_t* prefix, std::uint32_t first,
                           const std::uint8_t* input, std::uint32_t length, std::uint8_t* output) {
    std::uint8_t keystream[batch * block_size];
    // Only the blocks the first batch fills hold keystream to clear.
    const std::uint32_t used = std::min(block_count(length), batch);
    while (length > 0) {
        const std::uint32_t blocks = std::min(block_count(length), batch);
        block.encrypt_counter_run(prefix, first, blocks, keystream);
        const std::uint32_t n = std::min(length, blocks * block_size);
        xor_keystream(output, input, keystream, n);
        input += n;
        output += n;
        length -= n;
        first += blocks;
    }
    secure_clear(keystream, std::size_t{used} * block_size);
    return first;
}

}  // namespace corvel
