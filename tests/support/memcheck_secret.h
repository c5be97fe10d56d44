// What the constant-time checks share: marking bytes secret for memcheck,
// and a stand-in block function with a secret key and no lookups, so that a
// whole sealing path can run on secret data (the table-driven AES indexes
// its tables by data on purpose and is left out).
#pragma once

#include <valgrind/memcheck.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "support/reference_block.h"

namespace corvel::test {

// secret marks size bytes at data undefined: memcheck then reports any
// branch on them, or on what is computed from them.
inline void secret(void* data, std::size_t size) {
    VALGRIND_MAKE_MEM_UNDEFINED(data, size);
}

struct secret_function {
    std::uint8_t key[16];
    void operator()(const std::uint8_t* in16, std::uint8_t* out16) const {
        std::uint8_t t[16];
        for (int i = 0; i < 16; ++i) {
            t[i] = static_cast<std::uint8_t>((in16[i] ^ key[i]) * 5 + key[(i + 1) % 16]);
        }
        std::memcpy(out16, t, 16);
    }
};

// The stand-in as a whole block function, every operation one block at a time.
using secret_block = reference_block<secret_function>;

}  // namespace corvel::test
