// The kernels every call runs on, chosen once per process in one place.
//
// Each primitive with more than one implementation has an enumeration of
// its kernels here: the AES strategy of long counter runs, the GHASH kernel
// and the Base64 kernel. At the first call the table takes the fastest
// kernel of each that the processor offers (platform/cpu_features.h); the
// engines read the table and never choose again, and a kernel the processor
// lacks is never taken.
//
// Tests, fuzzers and benchmarks pin kernels through pin_kernel. The library
// does not export it: the shipped library always runs the table's first
// choice, and no environment variable or setting reaches it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace corvel {

enum class aes_kernel { scalar, vbmi };
enum class ghash_kernel { portable, clmul, vpclmul };
enum class base64_kernel { portable, ssse3, avx2, avx512_vbmi };

struct kernel_table {
    aes_kernel aes;
    ghash_kernel ghash;
    base64_kernel base64;
};

inline bool operator==(const kernel_table& a, const kernel_table& b) {
    return a.aes == b.aes && a.ghash == b.ghash && a.base64 == b.base64;
}

namespace detail {

// The table packed into one word, a byte per kernel and bit 31 set once
// chosen: constant initialised, so that no guard of a dynamic
// initialisation is made (a library loaded and unloaded many times would
// make one each time), and every thread that chooses first writes the same.
extern constinit std::atomic<std::uint32_t> chosen_kernels;

// choose_kernels fills the word with the fastest kernels and returns it.
[[gnu::cold]] std::uint32_t choose_kernels();

}  // namespace detail

// active_kernels is the table every call reads. Inline and unpacked by
// shifts, so that a caller reads one byte of one word: returned through
// memory, the three entries cost a store-forwarding stall per call
// (bench/README.md).
inline kernel_table active_kernels() {
    std::uint32_t bits = detail::chosen_kernels.load(std::memory_order_relaxed);
    if (bits == 0) [[unlikely]] {
        bits = detail::choose_kernels();
    }
    return {static_cast<aes_kernel>(bits & 0xFF), static_cast<ghash_kernel>((bits >> 8) & 0xFF),
            static_cast<base64_kernel>((bits >> 16) & 0xFF)};
}

// kernel_available tells whether this processor and build can run k.
bool kernel_available(aes_kernel k);
bool kernel_available(ghash_kernel k);
bool kernel_available(base64_kernel k);

// pin_kernel makes k the kernel of every later call. It returns false and
// changes nothing when k is not available. Not to be called while another
// thread uses the library.
bool pin_kernel(aes_kernel k);
bool pin_kernel(ghash_kernel k);
bool pin_kernel(base64_kernel k);

// Kernel sets: one kernel of each primitive for each level of processor, so
// that running a suite once per set runs every kernel.
enum class kernel_set { portable, ssse3, avx2, avx512 };

inline constexpr kernel_set all_kernel_sets[] = {kernel_set::portable, kernel_set::ssse3,
                                                 kernel_set::avx2, kernel_set::avx512};

// kernels_of is the table of set s.
kernel_table kernels_of(kernel_set s);

// The primitives whose kernels a caller runs, for distinct_kernel_sets.
struct kernel_uses {
    bool aes;
    bool ghash;
    bool base64;
};

// distinct_kernel_sets writes to out, in the order of all_kernel_sets, the
// first set of each distinct combination of the kernels of the primitives in
// uses, and returns how many it wrote: a caller of those primitives alone
// runs every kernel it can by running these sets, each once.
std::size_t distinct_kernel_sets(kernel_uses uses, kernel_set (&out)[std::size(all_kernel_sets)]);

// pin_kernel_set pins every kernel of s; false, and nothing changed, when
// the processor lacks one of them.
bool pin_kernel_set(kernel_set s);

// The names by which tests and benchmarks report and request kernels.
const char* kernel_name(aes_kernel k);
const char* kernel_name(ghash_kernel k);
const char* kernel_name(base64_kernel k);
const char* kernel_set_name(kernel_set s);

// kernel_set_named finds a set by name; false when there is none.
bool kernel_set_named(std::string_view name, kernel_set& out);

}  // namespace corvel
