// A host that registers an exit handler before it loads the library and seals
// from that handler, after the library's own static destructors have run (the
// C runtime runs exit handlers in the reverse order of registration, and the
// library registers its clean-ups when it is loaded). The sealed text must be
// the one sealed in main, and it must open. Before the library it also loads
// exit_seal_helper, which seals once more when it is unloaded, after the
// library (on Windows, from its own detach, the case an exe's exit handler
// does not reach there), and which then ends the process: status 0 only when
// both texts are the one sealed in main; 1, with a message, when one is not;
// unconfirmed_status when the helper never judged.
// An optional argument names another library file to load.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dynamic_library.h"
#include "library_binding.h"
#include "support/host_path.h"

namespace {

const char text[] = "sealed in main, and again from an exit handler";

// Held until the process ends: the binding is never destroyed, so the library
// stays loaded while the exit handlers run.
corvel::dynamic_library* helper = nullptr;
corvel::library_binding* library = nullptr;
std::string* sealed_in_main = nullptr;
// Set by the exit handler once its text is right; read by the helper.
bool sealed_at_exit_matches = false;
constexpr int unconfirmed_status = 3;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "exit_seal_host FAILED: %s\n", what);
    std::fflush(stderr);
    std::_Exit(1);
}

// Seals text and opens the result again; returns the sealed text.
std::string seal_and_open() {
    const char* sealed = library->zr_encrypt(text);
    const std::string copy = sealed != nullptr ? sealed : "";
    library->free_dll();
    if (copy.empty()) {
        fail("no sealed text");
    }
    const char* opened =
        library->zr_decrypt(copy.c_str(), static_cast<std::int32_t>(std::strlen(text)));
    const bool opens = opened != nullptr && std::strcmp(opened, text) == 0;
    library->free_dll();
    if (!opens) {
        fail("the sealed text does not open");
    }
    return copy;
}

void seal_at_exit() {
    if (helper == nullptr || library == nullptr) {
        fail("the exit handler ran before main had loaded the modules");
    }
    const std::string sealed = seal_and_open();
    if (sealed != *sealed_in_main) {
        std::fprintf(stderr, "exit_seal_host FAILED: sealed at exit \"%s\", in main \"%s\"\n",
                     sealed.c_str(), sealed_in_main->c_str());
        fail("the text sealed at exit differs");
    }
    std::printf("exit_seal_host: the text sealed at exit is the one sealed in main\n");
    std::fflush(stdout);
    sealed_at_exit_matches = true;
}

}  // namespace

int main(int argc, char** argv) {
    if (std::atexit(seal_at_exit) != 0) {
        fail("cannot register the exit handler");
    }
    // Loaded first, so unloaded after the library; never destroyed either.
    helper = new corvel::dynamic_library(corvel::test::host_path(CORVEL_HELPER_PATH));
    using arm_function = void (*)(
        corvel::library_binding::encrypt_function, corvel::library_binding::decrypt_function,
        corvel::library_binding::free_function, const char*, const char*, const bool*);
    const auto arm = helper->function<arm_function>("arm_unload_seal");
    if (arm == nullptr) {
        fail(("cannot load exit_seal_helper: " + helper->error()).c_str());
    }
    library = new corvel::library_binding(argc > 1 ? std::string(argv[1])
                                                   : corvel::test::host_path(CORVEL_LIBRARY_PATH));
    if (!library->bound()) {
        fail(("cannot load the library: " + library->error()).c_str());
    }
    sealed_in_main = new std::string(seal_and_open());
    arm(library->zr_encrypt, library->zr_decrypt, library->free_dll, text, sealed_in_main->c_str(),
        &sealed_at_exit_matches);
    return unconfirmed_status;
}
