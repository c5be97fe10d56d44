// A table store rearranged into byte planes, the form a byte-sliced counter
// kernel reads (kernels/x86/aes_vbmi.cpp): plane k of table t holds byte k of
// each of its 256 entries, 256 bytes. Portable code, made on any processor.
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

// aes_make_byte_planes fills planes from the store t.
void aes_make_byte_planes(const table_store& t, aes_byte_planes& planes);

// aes_byte_planes_of returns the planes of a store that is never changed for
// the life of the process (the library's own), made at the first call for
// that store's address and kept in static memory; null when they are not
// ready (another thread is making them) or when every slot holds another
// store's. Thread-safe, and it never waits.
const aes_byte_planes* aes_byte_planes_of(const table_store& t);

}  // namespace corvel
