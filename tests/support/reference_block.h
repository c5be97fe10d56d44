// A block function made of a single-block function alone, every operation
// written out plainly one block at a time: the comparison that the
// strategies of the table-driven block function are held to, and the form
// in which the constant-time checks run a stand-in without lookups.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cipher/block_function.h"

namespace corvel::test {

// counter_block writes bytes 0-11 of prefix followed by count as a
// big-endian word.
inline void counter_block(const std::uint8_t* prefix, std::uint32_t count, std::uint8_t* out16) {
    for (int i = 0; i < 12; ++i) {
        out16[i] = prefix[i];
    }
    for (int i = 0; i < 4; ++i) {
        out16[12 + i] = static_cast<std::uint8_t>(count >> (24 - 8 * i));
    }
}

// One is callable as one(in16, out16), in16 and out16 possibly the same.
template <typename One>
struct reference_block {
    One one;

    void encrypt_block(const std::uint8_t* in16, std::uint8_t* out16) const { one(in16, out16); }
    void encrypt_blocks(const std::uint8_t* in, std::uint8_t* out, std::size_t count) const {
        for (std::size_t i = 0; i < count; ++i) {
            one(in + 16 * i, out + 16 * i);
        }
    }
    void encrypt_counter_batch(bool lead_zero, const std::uint8_t* prefix, std::uint32_t first,
                               std::size_t counters, std::uint8_t* out) const {
        std::uint8_t block[16] = {};
        if (lead_zero) {
            one(block, out);
            out += 16;
        }
        encrypt_counter_run(prefix, first, counters, out);
    }
    void encrypt_counter_run(const std::uint8_t* prefix, std::uint32_t first, std::size_t count,
                             std::uint8_t* out) const {
        std::uint8_t block[16];
        for (std::size_t i = 0; i < count; ++i) {
            counter_block(prefix, first + static_cast<std::uint32_t>(i), block);
            one(block, out + 16 * i);
        }
    }
    std::size_t wide_run_blocks() const { return 0; }
};

// The single-block function over a table store.
struct single_block_over {
    const table_store* tables;
    void operator()(const std::uint8_t* in16, std::uint8_t* out16) const {
        aes_encrypt_block_with(*tables, in16, out16);
    }
};

// reference_over is the plain reference over a table store.
inline reference_block<single_block_over> reference_over(const table_store& t) {
    return {single_block_over{&t}};
}

static_assert(block_function<reference_block<single_block_over>>);

}  // namespace corvel::test
