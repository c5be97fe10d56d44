// The main of the suites that run once per GHASH kernel: GoogleTest's own
// flags, and --ghash-kernel=portable|clmul|vpclmul to run the whole suite on that
// kernel. A kernel this processor lacks skips every test and says so.
//
// Suites that load the library at run time also get
// --kernel-library=PATH: the test-only build of the library, which the suite
// then loads in place of the shipped one, with the kernel selected in it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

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
    return static_cast<int>(k);
}

// select_in_library loads the test-only library, which stays loaded for the
// whole run (the suite's own loading of the same path finds it), and selects
// k in it.
bool select_in_library(const std::string& path, corvel::ghash_kernel k, std::string& why) {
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
    return select(kernel_number(k)) == 1;
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const std::string kernel_flag = "--ghash-kernel=";
    const std::string library_flag = "--kernel-library=";
    std::string name;
    std::string library;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind(kernel_flag, 0) == 0) {
            name = a.substr(kernel_flag.size());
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
    } else if (name == "vpclmul") {
        k = corvel::ghash_kernel::vpclmul;
    } else {
        std::fprintf(stderr, "unknown GHASH kernel: %s (portable, clmul or vpclmul)\n",
                     name.c_str());
        return 2;
    }
    if (!corvel::ghash_kernel_available(k)) {
        const std::string why = "GHASH kernel " + name + " not available on this processor";
        std::printf("%s: every test skipped\n", why.c_str());
        testing::AddGlobalTestEnvironment(new skip_all(why));
        return RUN_ALL_TESTS();
    }
    if (!corvel::select_ghash_kernel(k) || corvel::selected_ghash_kernel() != k) {
        std::fprintf(stderr, "GHASH kernel %s was not the one selected\n", name.c_str());
        return 1;
    }
    if (!library.empty()) {
        std::string why;
        if (!select_in_library(library, k, why)) {
            std::fprintf(stderr, "cannot select GHASH kernel %s in %s\n", name.c_str(),
                         why.empty() ? library.c_str() : why.c_str());
            return 1;
        }
        corvel::test::set_library_path(library);
        std::printf("GHASH kernel: %s, in %s\n", name.c_str(), library.c_str());
    } else {
        std::printf("GHASH kernel: %s\n", name.c_str());
    }
    return RUN_ALL_TESTS();
}
