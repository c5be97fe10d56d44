// The kernels every call runs on, chosen once per process in one place.
//
// The kernel records (kernels/kernel_record.h) each name a kernel set's
// operations. At the first call the table takes, for each primitive, the
// kernel of the last record whose kernel of it the processor runs; the
// engines read the chosen record and never choose again, and a kernel the
// processor lacks is never taken.
//
// Tests, fuzzers and benchmarks pin records and kernels by name. The library
// does not export the pins: the shipped library always runs the table's
// first choice, and no environment variable or setting reaches it.
#pragma once

#include <atomic>
#include <cstddef>
#include <string_view>

#include "kernels/kernel_record.h"

namespace corvel {

namespace detail {

// The chosen record: constant initialised, so that no guard of a dynamic
// initialisation is made, and every thread that chooses first stores the
// same.
extern constinit std::atomic<const kernel_record*> chosen_kernels;

// choose_kernels stores the first choice and returns it.
[[gnu::cold]] const kernel_record* choose_kernels();

}  // namespace detail

// active_kernels is the record every call reads: one load, inline, and a
// call through it only where a record brings a kernel of its own.
inline const kernel_record& active_kernels() {
    const kernel_record* chosen = detail::chosen_kernels.load(std::memory_order_relaxed);
    if (chosen == nullptr) [[unlikely]] {
        chosen = detail::choose_kernels();
    }
    return *chosen;
}

// kernel_name is the name of r's kernel of op.
inline const char* kernel_name(const kernel_record& r, kernel_op op) {
    return r.kernel_names[static_cast<std::size_t>(op)];
}

// same_kernels tells whether a and b run the same kernel of every primitive.
bool same_kernels(const kernel_record& a, const kernel_record& b);

// kernel_set_available tells whether this processor runs every kernel of s.
bool kernel_set_available(const kernel_record& s);

// pin_kernel_set makes s the record of every later call; false, and nothing
// changed, when the processor lacks one of its kernels. Not to be called
// while another thread uses the library.
bool pin_kernel_set(const kernel_record& s);

// kernel_set_named finds a record by name; null when there is none.
const kernel_record* kernel_set_named(std::string_view name);

// kernel_named is the first record whose kernel of op is called name; null
// when there is none.
const kernel_record* kernel_named(kernel_op op, std::string_view name);

// kernel_available tells whether this processor and build run the kernel of
// op called name.
bool kernel_available(kernel_op op, std::string_view name);

// pin_kernel makes the kernel of op called name the one of every later call,
// the other primitives keeping theirs. It returns false and changes nothing
// when the kernel is unknown or not available. Not to be called while
// another thread uses the library.
bool pin_kernel(kernel_op op, std::string_view name);

// distinct_kernels writes to out, in the order of kernel_records, the name of
// each distinct kernel of op, the portable one first, and returns how many it
// wrote (at most kernel_record_count, the room out needs): what a test or
// fuzzer of op alone runs, each kernel once.
std::size_t distinct_kernels(kernel_op op, const char** out);

// The primitives whose kernels a caller runs, for distinct_kernel_sets.
struct kernel_uses {
    bool aes;
    bool ghash;
    bool base64;
};

// distinct_kernel_sets writes to out, in the order of kernel_records, the
// first record of each distinct combination of the kernels of the
// primitives in uses, and returns how many it wrote (at most
// kernel_record_count, the room out needs): a caller of those primitives
// alone runs every kernel it can by running these sets, each once.
std::size_t distinct_kernel_sets(kernel_uses uses, const kernel_record** out);

}  // namespace corvel
