// The operating system's random source: rand_s on Windows, /dev/urandom
// elsewhere.
#if defined(_WIN32)
#define _CRT_RAND_S
#include <stdlib.h>
#else
#include <cstdio>
#endif

#include "tablegen/gen_round_tables.h"

namespace corvel {

// Returns true only once all size bytes are written; after false, data may be partly filled.
bool fill_os_random(void* data, std::size_t size) {
    auto* out = static_cast<unsigned char*>(data);
#if defined(_WIN32)
    for (std::size_t i = 0; i < size; ++i) {
        unsigned int value = 0;
        if (rand_s(&value) != 0) {
            return false;
        }
        // Keeps the low eight bits, so 16 bytes take 16 draws.
        out[i] = static_cast<unsigned char>(value);
    }
    return true;
#else
    std::FILE* f = std::fopen("/dev/urandom", "rb");
    if (f == nullptr) {
        return false;
    }
    // A short read counts as failure, and f is closed either way.
    const bool ok = std::fread(out, 1, size, f) == size;
    std::fclose(f);
    return ok;
#endif
}

}  // namespace corvel
