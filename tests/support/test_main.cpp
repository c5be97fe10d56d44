// The main of the suites that run once per kernel set: GoogleTest's own
// flags, and --kernels=NAME to run the whole suite with the kernels of set
// NAME pinned (platform/kernel_table.h). A set that is pinned is checked to
// be the one in use before any test runs. A set whose kernels this processor
// lacks runs no test: the program exits with CORVEL_SKIP_RETURN_CODE, the
// one status that ctest counts as skipped, and no other outcome gives it.
//
// --list-kernel-sets prints the sets the suite runs on, one name a line: the
// first set of each distinct combination of the kernels it calls
// (support/kernel_suite.h). ctest reads the list to add the suite's runs.
//
// Suites that load the library at run time also get --kernel-library=PATH:
// the test-only build of the library, which the suite then loads in place of
// the shipped one, with the same set pinned in it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "dynamic_library.h"
#include "platform/kernel_table.h"
#include "support/kernel_suite.h"
#include "support/vectors.h"

namespace {

std::string describe(const char* aes, const char* ghash, const char* base64) {
    return std::string("AES ") + aes + ", GHASH " + ghash + ", Base64 " + base64;
}

std::string describe(const corvel::kernel_record& r) {
    return describe(corvel::kernel_name(r, corvel::kernel_op::aes),
                    corvel::kernel_name(r, corvel::kernel_op::ghash),
                    corvel::kernel_name(r, corvel::kernel_op::base64));
}

// pin_in_library loads the test-only library, which stays loaded for the
// whole run (the suite's own loading of the same path finds it), pins s in
// it and checks that s is what it then runs.
bool pin_in_library(const std::string& path, const corvel::kernel_record& s, std::string& why) {
    static std::unique_ptr<corvel::dynamic_library> library;
    library = std::make_unique<corvel::dynamic_library>(path);
    if (!library->loaded()) {
        why = path + ": " + library->error();
        return false;
    }
    using pin_fn = int (*)(const char*, const char**, const char**, const char**);
    const auto pin = library->function<pin_fn>("corvel_test_pin_kernels");
    if (pin == nullptr) {
        why = path + " has no kernel pin";
        return false;
    }
    const char* in_use[corvel::kernel_op_count] = {"?", "?", "?"};
    const int pinned = pin(s.name, &in_use[0], &in_use[1], &in_use[2]);
    bool same = true;
    for (std::size_t op = 0; op < corvel::kernel_op_count; ++op) {
        same = same && std::strcmp(in_use[op], s.kernel_names[op]) == 0;
    }
    if (pinned != 1 || !same) {
        why = path + " runs " + describe(in_use[0], in_use[1], in_use[2]) + " after the pin";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const std::string kernels_flag = "--kernels=";
    const std::string library_flag = "--kernel-library=";
    std::string name;
    std::string library;
    bool list = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind(kernels_flag, 0) == 0) {
            name = a.substr(kernels_flag.size());
        } else if (a.rfind(library_flag, 0) == 0) {
            library = a.substr(library_flag.size());
        } else if (a == "--list-kernel-sets") {
            list = true;
        } else {
            std::fprintf(stderr, "unknown argument: %s\n", argv[i]);
            return 2;
        }
    }
    if (list) {
        std::vector<const corvel::kernel_record*> sets(corvel::kernel_record_count);
        const std::size_t n =
            corvel::distinct_kernel_sets(corvel::test::suite_kernel_uses, sets.data());
        for (std::size_t i = 0; i < n; ++i) {
            std::printf("%s\n", sets[i]->name);
        }
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (name.empty()) {
        return RUN_ALL_TESTS();
    }
    const corvel::kernel_record* found = corvel::kernel_set_named(name);
    if (found == nullptr) {
        std::fprintf(stderr, "unknown kernel set: %s\n", name.c_str());
        return 2;
    }
    const corvel::kernel_record& set = *found;
    if (!corvel::pin_kernel_set(set)) {
        std::printf("kernel set %s (%s): this processor lacks a kernel of it; no test run\n",
                    name.c_str(), describe(set).c_str());
        std::fflush(stdout);
        return CORVEL_SKIP_RETURN_CODE;
    }
    if (&corvel::active_kernels() != &set) {
        std::fprintf(stderr, "kernel set %s pinned, but %s in use\n", name.c_str(),
                     describe(corvel::active_kernels()).c_str());
        return 1;
    }
    if (!library.empty()) {
        std::string why;
        if (!pin_in_library(library, set, why)) {
            std::fprintf(stderr, "cannot pin kernel set %s in %s\n", name.c_str(),
                         why.empty() ? library.c_str() : why.c_str());
            return 1;
        }
        corvel::test::set_library_path(library);
        std::printf("kernels: %s (%s), in %s\n", name.c_str(),
                    describe(corvel::active_kernels()).c_str(), library.c_str());
    } else {
        std::printf("kernels: %s (%s)\n", name.c_str(), describe(corvel::active_kernels()).c_str());
    }
    return RUN_ALL_TESTS();
}
