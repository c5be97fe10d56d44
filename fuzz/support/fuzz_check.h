// What the fuzz targets share: a check that stops the run with a message
// (libFuzzer then saves the input), and the build's inputs, read at start-up.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace corvel::fuzz {

using bytes = std::vector<std::uint8_t>;

[[noreturn]] inline void fail(const char* file, int line, const char* what) {
    std::fprintf(stderr, "%s:%d: fuzz oracle failed: %s\n", file, line, what);
    std::abort();
}

// The key, IV and AAD the library under test was built with. The key is read
// from the build's key file, whose path alone the build passes in.
struct build_inputs {
    std::uint8_t key[16];
    bytes iv;
    bytes aad;
};

// load_build_inputs reads them once; a key file that cannot be read stops
// the run.
const build_inputs& load_build_inputs();

// fnv1a: a cheap, deterministic hash of an input, to pick positions from.
inline std::uint64_t fnv1a(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::uint64_t h = 0xcbf29ce484222325u;
    for (std::size_t i = 0; i < size; ++i) {
        h = (h ^ p[i]) * 0x100000001b3u;
    }
    return h;
}

}  // namespace corvel::fuzz

#define FUZZ_CHECK(condition)                                     \
    do {                                                          \
        if (!(condition)) {                                       \
            ::corvel::fuzz::fail(__FILE__, __LINE__, #condition); \
        }                                                         \
    } while (false)
