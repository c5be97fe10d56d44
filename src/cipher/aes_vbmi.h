// A byte-sliced counter kernel for processors with AVX-512 VBMI.
//
// The 160 tables are rearranged into byte planes: plane k of table t holds
// byte k of each of its 256 entries, 256 bytes, four ZMM registers. The state
// of 64 blocks (a group) is held as 16 byte planes of 64 bytes, plane 4w + i
// holding byte i of word w of every block. One lookup of a table for a whole
// group is, per byte plane, two two-register byte permutes (entries 0-127
// and 128-255) and a blend on bit 7 of the index; each round is the same
// sixteen lookups and XORs as aes_round. Nothing but the tables' entries is
// moved: no key, round key or S-box is formed.
//
// Apart from round 0's twelve lookups at the prefix's bytes, made once per
// run as the scalar kernel makes them, the addresses the kernel reads and
// writes depend on the count and the pointers alone: no byte of the counter
// word or of any round's state chooses one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cipher/aes_round.h"

namespace corvel {

// aes_byte_planes is a store rearranged: p[t][k][x] is byte k of entry x of
// table t. 160 KiB, the size of the store.
struct aes_byte_planes {
    alignas(64) std::uint8_t p[table_count][4][table_entries];
};

// aes_make_byte_planes fills planes from the store t. Portable code, usable
// on any processor.
void aes_make_byte_planes(const table_store& t, aes_byte_planes& planes);

// Counter runs from this many blocks take the kernel where the kernel table
// does: shorter runs are faster on the scalar kernel (bench/README.md).
inline constexpr std::size_t aes_vbmi_min_blocks = 28;

// Blocks of one group, and groups that share one pass over the planes.
inline constexpr std::size_t aes_vbmi_group = 64;
inline constexpr std::size_t aes_vbmi_pass_groups = 8;

// aes_encrypt_counter_run_vbmi writes to out the encryption of count counter
// blocks, bytes 0-11 of prefix followed by the big-endian words first, first
// + 1, ... (modulo 2^32), through the planes of a store: the same bytes as
// aes_encrypt_counter_run_scalar over that store. Only the 16 * count bytes at
// out are written. Must only be called where kernel_available(aes_kernel::vbmi)
// (platform/kernel_table.h).
void aes_encrypt_counter_run_vbmi(const aes_byte_planes& planes, const std::uint8_t* prefix,
                                  std::uint32_t first, std::size_t count, std::uint8_t* out);

// aes_byte_planes_of returns the planes of a store that is never changed for
// the life of the process (the library's own), made at the first call for
// that store's address and kept in static memory; null when they are not
// ready (another thread is making them) or when every slot holds another
// store's. Thread-safe, and it never waits.
const aes_byte_planes* aes_byte_planes_of(const table_store& t);

}  // namespace corvel
