// A table store generated at test time from a chosen key, and the engine's
// block function over it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "cipher/aes_block.h"
#include "cipher/aes_kernel.h"
#include "cipher/aes_vbmi.h"
#include "tablegen/gen_round_tables.h"

namespace corvel::test {

// The engine's block function over a store made at test time, with the
// batched form the library's own block function has. Its counter runs take
// the kernel the library's would (aes_counter_kernel_for), the VBMI one
// through planes made with the store.
struct table_block {
    const table_store* tables;
    const aes_byte_planes* planes = nullptr;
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
        if (planes != nullptr && aes_counter_kernel_for(count) == aes_kernel::vbmi) {
            aes_encrypt_counter_run_vbmi(*planes, prefix, first, count, out);
        } else {
            aes_encrypt_counter_run_with(*tables, prefix, first, count, out);
        }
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
        return table_block{&t, &planes()};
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
