// A table store generated at test time from a chosen key, and the engines'
// block function over it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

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
