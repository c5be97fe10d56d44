// The block-function interface of the GCM and SIV engines, and its one
// implementation over a table store.
//
// An engine is a template over its block function, so that the library binds
// its own table stores and the tests bind stores generated from a vector's
// key, with the same code and no indirect call. The engines require every
// operation below and fall back on none: a block function that lacks one
// does not compile.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cipher/aes_byte_planes.h"
#include "cipher/aes_chunk.h"
#include "cipher/aes_lanes.h"
#include "cipher/aes_round.h"
#include "cipher/aes_single.h"
#include "platform/kernel_table.h"

namespace corvel {

// A block function B offers, for 16-byte blocks in memory order:
//   encrypt_block(in16, out16): one block; in16 may be out16.
//   encrypt_blocks(in, out, count): count independent blocks; in may be out.
//   encrypt_counter_batch(lead_zero, prefix, first, counters, out): a call's
//     first batch, the zero block when lead_zero and then counters (1 to
//     aes_first_counters) counter blocks, each bytes 0-11 of prefix followed
//     by the big-endian word first, first + 1, ... (modulo 2^32).
//   encrypt_counter_run(prefix, first, count, out): count counter blocks of
//     that form, for any count.
//   wide_run_blocks(): the shortest counter run that takes a kernel whose
//     cost does not grow with the blocks of a group, or 0 when no run does;
//     an engine may then move blocks from its first batch into the run.
// Every operation gives the values of encrypt_block over the blocks written
// out.
template <typename B>
concept block_function = requires(const B& b, const std::uint8_t* in, std::uint8_t* out,
                                  bool lead_zero, std::uint32_t first, std::size_t count) {
    b.encrypt_block(in, out);
    b.encrypt_blocks(in, out, count);
    b.encrypt_counter_batch(lead_zero, in, first, count, out);
    b.encrypt_counter_run(in, first, count, out);
    { b.wide_run_blocks() } -> std::convertible_to<std::size_t>;
};

// How a block function reaches its table store: through a pointer held at
// run time (the stores that tests and fuzzers make), or fixed when it is
// compiled (the library's own), whose address the compiler then folds into
// every lookup instead of holding it in a register.
// The byte-sliced kernel reads a store through its byte planes: a run-time
// store comes with planes made for it (or none, and then its counter runs
// stay on the scalar kernel), a fixed one has them made at the first use.
struct runtime_store {
    const table_store* tables;
    const aes_byte_planes* byte_planes = nullptr;
    const table_store& store() const { return *tables; }
    const aes_byte_planes* planes() const { return byte_planes; }
};

template <const table_store& tables>
struct fixed_store {
    static const table_store& store() { return tables; }
    static const aes_byte_planes* planes() { return aes_byte_planes_of(tables); }
};

// table_block_with is the block function over one table store, each
// operation on its strategy: the single block, the lanes for a first batch,
// chunks round by round for longer runs, or the chosen kernel record's
// counter run for runs of at least its wide_run_blocks (platform/kernel_table.h).
template <typename Store>
struct table_block_with : Store {
    void encrypt_block(const std::uint8_t* in16, std::uint8_t* out16) const {
        aes_encrypt_block_with(this->store(), in16, out16);
    }
    void encrypt_blocks(const std::uint8_t* in, std::uint8_t* out, std::size_t count) const {
        aes_encrypt_blocks_with(this->store(), in, out, count);
    }
    void encrypt_counter_batch(bool lead_zero, const std::uint8_t* prefix, std::uint32_t first,
                               std::size_t counters, std::uint8_t* out) const {
        aes_encrypt_counter_batch_with(this->store(), lead_zero, prefix, first, counters, out);
    }
    void encrypt_counter_run(const std::uint8_t* prefix, std::uint32_t first, std::size_t count,
                             std::uint8_t* out) const {
        const kernel_record& kernels = active_kernels();
        if (kernels.wide_run_blocks != 0 && count >= kernels.wide_run_blocks) {
            // Null only while another thread makes a fixed store's planes.
            if (const aes_byte_planes* planes = this->planes()) {
                kernels.counter_run(*planes, prefix, first, count, out);
                return;
            }
        }
        aes_encrypt_counter_run_scalar(this->store(), prefix, first, count, out);
    }
    std::size_t wide_run_blocks() const { return active_kernels().wide_run_blocks; }
};

// table_block is the block function over a store given at run time;
// fixed_table_block<store> over one fixed at compile time.
using table_block = table_block_with<runtime_store>;
template <const table_store& tables>
using fixed_table_block = table_block_with<fixed_store<tables>>;

static_assert(block_function<table_block>);

// blockwise_table_block is the block function over a fixed store with every
// operation a block at a time through aes_encrypt_block_with, for a second
// store (a rotation build's previous key), so that the batched strategies
// serve the build key's store alone (bench/README.md).
template <const table_store& tables>
struct blockwise_table_block {
    void encrypt_block(const std::uint8_t* in16, std::uint8_t* out16) const {
        aes_encrypt_block_with(tables, in16, out16);
    }
    void encrypt_blocks(const std::uint8_t* in, std::uint8_t* out, std::size_t count) const {
        for (std::size_t i = 0; i < count; ++i) {
            encrypt_block(in + 16 * i, out + 16 * i);
        }
    }
    void encrypt_counter_batch(bool lead_zero, const std::uint8_t* prefix, std::uint32_t first,
                               std::size_t counters, std::uint8_t* out) const {
        const std::size_t zero = lead_zero ? 1 : 0;
        std::memset(out, 0, 16 * zero);
        put_counter_blocks(prefix, first, counters, out + 16 * zero);
        encrypt_blocks(out, out, zero + counters);
    }
    void encrypt_counter_run(const std::uint8_t* prefix, std::uint32_t first, std::size_t count,
                             std::uint8_t* out) const {
        put_counter_blocks(prefix, first, count, out);
        encrypt_blocks(out, out, count);
    }
    std::size_t wide_run_blocks() const { return 0; }
};

}  // namespace corvel
