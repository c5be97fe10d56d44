// A kernel record: one kernel set, the operations it brings for each
// primitive with more than one implementation, and whether this processor
// runs them. Each record is a file of its own beside this one (portable.cpp,
// x86_avx2.cpp, ...), listed once in CMakeLists.txt (corvel_kernel_sets);
// platform/kernel_table.h holds the chosen one.
//
// An operation left null means the portable code, which every caller runs
// inline where a record brings nothing; every operation gives the portable
// code's results to the bit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvel {

struct aes_byte_planes;

// The primitives whose kernels a record chooses.
enum class kernel_op { aes, ghash, base64 };
inline constexpr std::size_t kernel_op_count = 3;

// counter_run_fn writes count counter blocks (bytes 0-11 of prefix, then
// the big-endian words first, first + 1, ... modulo 2^32) encrypted through
// the byte planes of a store to out: the bytes of the scalar counter run.
using counter_run_fn = void (*)(const aes_byte_planes& planes, const std::uint8_t* prefix,
                                std::uint32_t first, std::size_t count, std::uint8_t* out);
// ghash_blocks_fn continues the running hash y over count whole blocks.
using ghash_blocks_fn = void (*)(const std::uint8_t* h, std::uint8_t* y, const std::uint8_t* data,
                                 std::size_t count);
// The Base64 steps, each returning how far it got (encoding/base64_strategies.h).
using base64_encode_fn = std::size_t (*)(const std::uint8_t* data, std::size_t length, char* out);
using base64_decode_fn = std::size_t (*)(const char* text, std::size_t text_length,
                                         std::uint8_t* out);

struct kernel_record {
    const char* name;  // the set's name, for --kernels=NAME and reports
    // The name of each primitive's kernel, by kernel_op: a kernel is known by
    // its name, and two records with one name for a primitive share its kernel.
    const char* kernel_names[kernel_op_count];
    // runs tells whether this processor and build run the record's kernel of op.
    bool (*runs)(kernel_op op);
    counter_run_fn counter_run;   // counter runs of at least wide_run_blocks blocks
    std::size_t wide_run_blocks;  // 0 with no counter_run
    ghash_blocks_fn ghash_blocks;
    base64_encode_fn base64_encode;
    base64_decode_fn base64_decode;
};

// The records, from the plainest to the one with the widest kernels: the
// list CMake writes from corvel_kernel_sets.
extern const kernel_record* const kernel_records[];
extern const std::size_t kernel_record_count;

}  // namespace corvel
