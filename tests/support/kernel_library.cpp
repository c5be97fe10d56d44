// A test-only build of the library: the same exports over the same objects,
// plus one entry that pins a kernel set, so that the export tests can run on
// each kernel. It is never installed; the shipped library has no such entry.
#include "platform/kernel_table.h"

#if defined(_WIN32)
#define CORVEL_TEST_EXPORT __declspec(dllexport)
#else
#define CORVEL_TEST_EXPORT __attribute__((visibility("default")))
#endif

// corvel_test_pin_kernels pins the kernel set named set and writes the
// names of the kernels then in use to aes, ghash and base64, so that the
// caller can check that the set it asked for is the one that runs. Returns 1,
// or 0 when this processor lacks a kernel of the set or the name is unknown.
extern "C" CORVEL_TEST_EXPORT int corvel_test_pin_kernels(const char* set, const char** aes,
                                                          const char** ghash, const char** base64) {
    const corvel::kernel_record* s = corvel::kernel_set_named(set);
    const bool pinned = s != nullptr && corvel::pin_kernel_set(*s);
    const corvel::kernel_record& active = corvel::active_kernels();
    *aes = corvel::kernel_name(active, corvel::kernel_op::aes);
    *ghash = corvel::kernel_name(active, corvel::kernel_op::ghash);
    *base64 = corvel::kernel_name(active, corvel::kernel_op::base64);
    return pinned ? 1 : 0;
}
