// The main of the suites that run once per GHASH kernel: GoogleTest's own
// flags, and --ghash-kernel=portable|clmul to run the whole suite on that
// kernel; --aes-kernel=scalar|vbmi makes every counter run take that AES
// kernel, whatever its length. A kernel this processor lacks skips every
// test and says so.
//
// Suites that load the library at run time also get
// --kernel-library=PATH: the test-only build of the library, which the suite
// then loads in place of the shipped one, with the kernel selected in it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "cipher/aes_kernel.h"
#include "cipher/ghash.h"
#include "dynamic_library.h"
#include "support/vectors.h"

namespace {

class skip_all : public testing::Environment {
public:
    explicit skip_all(std::string why) : why_(std::move(why)) {}
    void SetUp() override { GTEST_SKIP() << why_; }

private:
    std::string why_;
};

// kernel_number is the number the test-only library's selector takes.
int kernel_number(corvel::ghash_kernel k) {
    return k == corvel::ghash_kernel::portable ? 0 : 1;
}

// select_in_library loads the test-only library, which stays loaded for the
// whole run (the suite's own loading of the same path finds it), and selects
// k in it.
// aes_kernel is 0 for none selected, else 1 + the AES kernel's number.
bool select_in_library(const std::string& path, corvel::ghash_kernel k, int aes_kernel,
                       std::string& why) {
    static std::unique_ptr<corvel::dynamic_library> library;
    library = std::make_unique<corvel::dynamic_library>(path);
    if (!library->loaded()) {
        why = path + ": " + library->error();
        return false;
    }
    using select_fn = int (*)(int);
    const auto select = library->function<select_fn>("corvel_test_select_ghash_kernel");
    if (select == nullptr) {
        why = path + " has no kernel selector";
        return false;
    }
    if (select(kernel_number(k)) != 1) {
        return false;
    }
    if (aes_kernel == 0) {
        return true;
    }
    const auto select_aes = library->function<select_fn>("corvel_test_select_aes_kernel");
    if (select_aes == nullptr) {
        why = path + " has no AES kernel selector";
        return false;
    }
    return select_aes(aes_kernel - 1) == 1;
}

void skip_every_test(const std::string& why) {
    std::printf("%s: every test skipped\n", why.c_str());
    testing::AddGlobalTestEnvironment(new skip_all(why));
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const std::string kernel_flag = "--ghash-kernel=";
    const std::string library_flag = "--kernel-library=";
    const std::string aes_flag = "--aes-kernel=";
    std::string name;
    std::string aes_name;
    std::string library;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind(kernel_flag, 0) == 0) {
            name = a.substr(kernel_flag.size());
        } else if (a.rfind(aes_flag, 0) == 0) {
            aes_name = a.substr(aes_flag.size());
        } else if (a.rfind(library_flag, 0) == 0) {
            library = a.substr(library_flag.size());
        } else {
            std::fprintf(stderr, "unknown argument: %s\n", argv[i]);
            return 2;
        }
    }
    if (name.empty()) {
        return RUN_ALL_TESTS();
    }
    corvel::ghash_kernel k;
    if (name == "portable") {
        k = corvel::ghash_kernel::portable;
    } else if (name == "clmul") {
        k = corvel::ghash_kernel::clmul;
    } else {
        std::fprintf(stderr, "unknown GHASH kernel: %s (portable or clmul)\n", name.c_str());
        return 2;
    }
    int aes_kernel = 0;
    if (aes_name == "scalar") {
        aes_kernel = 1 + static_cast<int>(corvel::aes_kernel::scalar);
    } else if (aes_name == "vbmi") {
        aes_kernel = 1 + static_cast<int>(corvel::aes_kernel::vbmi);
    } else if (!aes_name.empty()) {
        std::fprintf(stderr, "unknown AES kernel: %s (scalar or vbmi)\n", aes_name.c_str());
        return 2;
    }
    if (!corvel::ghash_kernel_available(k)) {
        skip_every_test("GHASH kernel " + name + " not available on this processor");
        return RUN_ALL_TESTS();
    }
    if (aes_kernel != 0 &&
        !corvel::aes_kernel_available(static_cast<corvel::aes_kernel>(aes_kernel - 1))) {
        skip_every_test("AES kernel " + aes_name + " not available on this processor");
        return RUN_ALL_TESTS();
    }
    corvel::select_ghash_kernel(k);
    if (aes_kernel != 0) {
        corvel::select_aes_kernel(static_cast<corvel::aes_kernel>(aes_kernel - 1));
    }
    if (!library.empty()) {
        std::string why;
        if (!select_in_library(library, k, aes_kernel, why)) {
            std::fprintf(stderr, "cannot select GHASH kernel %s in %s\n", name.c_str(),
                         why.empty() ? library.c_str() : why.c_str());
            return 1;
        }
        corvel::test::set_library_path(library);
        std::printf("GHASH kernel: %s, AES kernel: %s, in %s\n", name.c_str(),
                    aes_name.empty() ? "by run length" : aes_name.c_str(), library.c_str());
    } else {
        std::printf("GHASH kernel: %s, AES kernel: %s\n", name.c_str(),
                    aes_name.empty() ? "by run length" : aes_name.c_str());
    }
    return RUN_ALL_TESTS();
}
