// A test-only build of the library: the same exports over the same objects,
// plus one entry that pins a kernel set, so that the export tests can run on
// each kernel. It is never installed; the shipped library has no such entry.
#include "platform/kernel_table.h"

#if defined(_WIN32)
#define CORVEL_TEST_EXPORT __declspec(dllexport)
#else
#define CORVEL_TEST_EXPORT __attribute__((visibility("default")))
#endif

// corvel_test_pin_kernels pins kernel set number set (the order of
// corvel::kernel_set) and writes the kernels then in use, as numbers of
// their enumerations, to aes, ghash and base64, so that the caller can check
// that the set it asked for is the one that runs. Returns 1, or 0 when this
// processor lacks a kernel of the set or the number is unknown.
extern "C" CORVEL_TEST_EXPORT int corvel_test_pin_kernels(int set, int* aes, int* ghash,
                                                          int* base64) {
    bool known = false;
    for (const corvel::kernel_set s : corvel::all_kernel_sets) {
        known = known || static_cast<int>(s) == set;
    }
    const bool pinned = known && corvel::pin_kernel_set(static_cast<corvel::kernel_set>(set));
    const corvel::kernel_table active = corvel::active_kernels();
    *aes = static_cast<int>(active.aes);
    *ghash = static_cast<int>(active.ghash);
    *base64 = static_cast<int>(active.base64);
    return pinned ? 1 : 0;
}
