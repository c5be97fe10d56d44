// A module that the exit-handler host loads before the library and that
// seals through the library when it is itself unloaded at process exit. The
// library, loaded later, is detached first (Windows) or has run its static
// destructors first (Linux), so this is a call made after the library's own
// clean-up, as from another DLL's detach. It is the last to judge, so it
// ends the process: status 0 when its text is the one sealed in main and the
// host's exit handler found the same, 1 otherwise. Not armed, it leaves the
// host's own status (nonzero) in place.
#include <cstdint>
#include <cstring>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#define HELPER_EXPORT extern "C" __declspec(dllexport)
#else
#include <unistd.h>
#define HELPER_EXPORT extern "C" __attribute__((visibility("default")))
// The leak check of a sanitized host, which would run after this module's
// unload and which ending the process here would skip.
extern "C" void __lsan_do_leak_check() __attribute__((weak));
#endif

namespace {

using encrypt_function = char* (*)(const char*);
using decrypt_function = char* (*)(const char*, std::int32_t);
using free_function = void (*)();

encrypt_function encrypt = nullptr;
decrypt_function decrypt = nullptr;
free_function release = nullptr;
const char* plain_text = nullptr;
const char* expected = nullptr;
const bool* host_verdict = nullptr;

void say(const char* line) {
#if defined(_WIN32)
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, static_cast<DWORD>(std::strlen(line)),
              &written, nullptr);
#else
    while (::write(1, line, std::strlen(line)) < 0) {
    }
#endif
}

void seal_at_unload() {
    if (encrypt == nullptr) {
        return;
    }
    const char* sealed = encrypt(plain_text);
    const bool same = sealed != nullptr && std::strcmp(sealed, expected) == 0;
    const std::string copy = sealed != nullptr ? sealed : "";
    release();
    const char* opened = decrypt(copy.c_str(), static_cast<std::int32_t>(std::strlen(plain_text)));
    const bool opens = opened != nullptr && std::strcmp(opened, plain_text) == 0;
    release();
    say(same && opens ? "exit_seal_helper: the text sealed at unload is the one sealed in main\n"
                      : "exit_seal_helper FAILED: the text sealed at unload differs or does not "
                        "open\n");
    if (!*host_verdict) {
        say("exit_seal_helper FAILED: the host's exit handler did not confirm its text\n");
    }
    const int status = same && opens && *host_verdict ? 0 : 1;
#if defined(_WIN32)
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
#else
    if (__lsan_do_leak_check != nullptr) {
        __lsan_do_leak_check();
    }
    _exit(status);
#endif
}

#if !defined(_WIN32)
__attribute__((destructor)) void on_unload() {
    seal_at_unload();
}
#endif

}  // namespace

#if defined(_WIN32)
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_DETACH) {
        seal_at_unload();
    }
    return TRUE;
}
#endif

// arm_unload_seal makes the module seal text through the given exports when
// it is unloaded, compare the result with sealed and end the process with
// its verdict and the host's (*exit_verdict, true once the host's exit
// handler found its text right); all three must live until then.
HELPER_EXPORT void arm_unload_seal(encrypt_function e, decrypt_function d, free_function f,
                                   const char* text, const char* sealed, const bool* exit_verdict) {
    encrypt = e;
    decrypt = d;
    release = f;
    plain_text = text;
    expected = sealed;
    host_verdict = exit_verdict;
}
