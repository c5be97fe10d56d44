// A table store generated at test time from a chosen key, and the engine's
// block function over it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "cipher/aes_block.h"
#include "tablegen/gen_round_tables.h"

namespace corvel::test {

// The engine's block function over a store made at test time, with the
// batched form the library's own block function has.
struct table_block {
    const table_store* tables;
    int operator()(const std::uint8_t* in16, std::uint8_t* out16) const {
        return aes_encrypt_block_with(*tables, in16, out16);
    }
    void encrypt_blocks(const std::uint8_t* in, std::uint8_t* out, std::size_t count) const {
        aes_encrypt_blocks_with(*tables, in, out, count);
    }
    void encrypt_counter_batch(bool lead_zero, const std::uint8_t* prefix, std::uint32_t first,
                               std::size_t counters, std::uint8_t* out) const {
        aes_encrypt_counter_batch_with(*tables, lead_zero, prefix, first, counters, out);
    }
    void encrypt_counter_run(const std::uint8_t* prefix, std::uint32_t first, std::size_t count,
                             std::uint8_t* out) const {
        aes_encrypt_counter_run_with(*tables, prefix, first, count, out);
    }
};

// test_tables holds the store of the last key asked for, on the heap (it is
// 160 KiB). Vector files give nearly every record a key of its own, so the
// store is regenerated in place when the key or the masking changes, and
// every use on that record reuses it. Masked stores take their masks and
// last-round-key shares from a seeded generator, fresh for each generation.
class test_tables {
public:
    explicit test_tables(unsigned seed = 4) : rng_(seed) {}

    const table_store& get(const std::vector<std::uint8_t>& key, bool masked) {
        if (!valid_ || key != key_ || masked != masked_) {
            table_randomness r;
            for (auto& round : r.masks) {
                for (auto& word : round) {
                    for (auto& m : word)
                        m = static_cast<std::uint32_t>(rng_());
                }
            }
            for (auto& word : r.shares) {
                for (auto& s : word)
                    s = static_cast<std::uint32_t>(rng_());
            }
            gen_round_tables(key.data(), masked ? &r : nullptr, store_->t);
            key_ = key;
            masked_ = masked;
            valid_ = true;
        }
        return store_->t;
    }

    table_block block(const std::vector<std::uint8_t>& key, bool masked) {
        return table_block{&get(key, masked)};
    }

private:
    struct holder {
        table_store t;
    };
    std::unique_ptr<holder> store_ = std::make_unique<holder>();
    std::vector<std::uint8_t> key_;
    bool masked_ = false;
    bool valid_ = false;
    std::mt19937 rng_;
};

}  // namespace corvel::test
