// A test-only build of the library: the same exports over the same objects,
// plus one entry that selects the GHASH kernel, so that the export tests can
// run on each kernel. It is never installed; the shipped library has no such
// entry.
#include "cipher/ghash.h"

#if defined(_WIN32)
#define CORVEL_TEST_EXPORT __declspec(dllexport)
#else
#define CORVEL_TEST_EXPORT __attribute__((visibility("default")))
#endif

// corvel_test_select_ghash_kernel selects kernel 0 (portable), 1 (clmul) or
// 2 (vpclmul); returns 1, or 0 when this processor lacks it or the number is
// unknown.
extern "C" CORVEL_TEST_EXPORT int corvel_test_select_ghash_kernel(int kernel) {
    corvel::ghash_kernel k;
    switch (kernel) {
        case 0:
            k = corvel::ghash_kernel::portable;
            break;
        case 1:
            k = corvel::ghash_kernel::clmul;
            break;
        case 2:
            k = corvel::ghash_kernel::vpclmul;
            break;
        default:
            return 0;
    }
    return corvel::select_ghash_kernel(k) ? 1 : 0;
}
