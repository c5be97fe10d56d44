// A table store generated at test time from a chosen key, and the engines'
// block function over it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "cipher/aes_byte_planes.h"
#include "cipher/block_function.h"
#include "tablegen/gen_round_tables.h"

namespace corvel::test {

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
            planes_valid_ = false;
        }
        return store_->t;
    }

    // planes returns the byte planes of the store of the last get.
    const aes_byte_planes& planes() {
        if (!planes_valid_) {
            aes_make_byte_planes(store_->t, *planes_);
            planes_valid_ = true;
        }
        return *planes_;
    }

    table_block block(const std::vector<std::uint8_t>& key, bool masked) {
        const table_store& t = get(key, masked);
        return table_block{{&t, &planes()}};
    }

private:
    struct holder {
        table_store t;
    };
    std::unique_ptr<holder> store_ = std::make_unique<holder>();
    std::unique_ptr<aes_byte_planes> planes_ = std::make_unique<aes_byte_planes>();
    bool planes_valid_ = false;
    std::vector<std::uint8_t> key_;
    bool masked_ = false;
    bool valid_ = false;
    std::mt19937 rng_;
};

}  // namespace corvel::test
