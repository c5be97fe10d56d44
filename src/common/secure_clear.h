// Clearing memory that held secrets, in a way the compiler cannot drop as a
// dead store.
#pragma once

#include <cstddef>
#include <cstring>

namespace corvel {

// secure_clear sets size bytes at data to zero. It is inline so that the
// clear of a block of known size compiles to a store or two rather than a
// call.
inline void secure_clear(void* data, std::size_t size) {
    if (size == 0) {
        return;
    }
#if defined(__GNUC__) || defined(__clang__)
    // Past 64 bytes the size is hidden from the compiler, so that the C
    // library's memset clears the block (bench/README.md).
    if (!(__builtin_constant_p(size) && size <= 64)) {
        __asm__("" : "+r"(size));
    }
    // A plain memset runs at memory speed; the empty assembly statement that
    // may read the memory afterwards keeps the compiler from dropping it,
    // also across translation units when the whole program is optimised.
    std::memset(data, 0, size);
    __asm__ __volatile__("" : : "r"(data) : "memory");
#else
    // Writes through a volatile pointer are observable behaviour, so they stay.
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        p[i] = 0;
    }
#endif
}

}  // namespace corvel
