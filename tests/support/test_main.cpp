// The main of the suites that run once per GHASH kernel: GoogleTest's own
// flags, and --ghash-kernel=portable|clmul to run the whole suite on that
// kernel. A kernel this processor lacks skips every test and says so.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "cipher/ghash.h"

namespace {

class skip_all : public testing::Environment {
public:
    explicit skip_all(std::string why) : why_(std::move(why)) {}
    void SetUp() override { GTEST_SKIP() << why_; }

private:
    std::string why_;
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const char* const flag = "--ghash-kernel=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], flag, std::strlen(flag)) != 0) {
            std::fprintf(stderr, "unknown argument: %s\n", argv[i]);
            return 2;
        }
        const std::string name = argv[i] + std::strlen(flag);
        corvel::ghash_kernel k;
        if (name == "portable") {
            k = corvel::ghash_kernel::portable;
        } else if (name == "clmul") {
            k = corvel::ghash_kernel::clmul;
        } else {
            std::fprintf(stderr, "unknown GHASH kernel: %s (portable or clmul)\n", name.c_str());
            return 2;
        }
        if (!corvel::select_ghash_kernel(k)) {
            const std::string why = "GHASH kernel " + name + " not available on this processor";
            std::printf("%s: every test skipped\n", why.c_str());
            testing::AddGlobalTestEnvironment(new skip_all(why));
        } else {
            std::printf("GHASH kernel: %s\n", name.c_str());
        }
    }
    return RUN_ALL_TESTS();
}
