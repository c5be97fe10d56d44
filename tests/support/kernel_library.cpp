// A test-only build of the library: the same exports over the same objects,
// plus entries that select the GHASH and the AES counter kernel, so that the
// export tests can run on each kernel. It is never installed; the shipped library has no such
// entry.
#include "cipher/aes_kernel.h"
#include "cipher/ghash.h"

#if defined(_WIN32)
#define CORVEL_TEST_EXPORT __declspec(dllexport)
#else
#define CORVEL_TEST_EXPORT __attribute__((visibility("default")))
#endif

// corvel_test_select_ghash_kernel selects kernel 0 (portable) or 1 (clmul);
// returns 1, or 0 when this processor lacks it or the number is unknown.
extern "C" CORVEL_TEST_EXPORT int corvel_test_select_ghash_kernel(int kernel) {
    if (kernel != 0 && kernel != 1) {
        return 0;
    }
    return corvel::select_ghash_kernel(kernel == 0 ? corvel::ghash_kernel::portable
                                                   : corvel::ghash_kernel::clmul)
               ? 1
               : 0;
}

// corvel_test_select_aes_kernel makes every counter run take kernel 0
// (scalar) or 1 (vbmi); returns 1, or 0 when this processor lacks it or the
// number is unknown.
extern "C" CORVEL_TEST_EXPORT int corvel_test_select_aes_kernel(int kernel) {
    if (kernel != 0 && kernel != 1) {
        return 0;
    }
    const corvel::aes_kernel k =
        kernel == 0 ? corvel::aes_kernel::scalar : corvel::aes_kernel::vbmi;
    if (!corvel::aes_kernel_available(k)) {
        return 0;
    }
    corvel::select_aes_kernel(k);
    return 1;
}
