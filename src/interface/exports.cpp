// The library's whole surface: three C exports, and on Windows an entry
// routine that does nothing.
#include "corvel.h"
#include "interface/envelope.h"
#include "interface/result_slot.h"
#include "log/write_log.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

// No exception may reach a C host. The pipelines raise none of their own;
// guard turns any that still comes up on their way (the language's
// std::bad_alloc is the one that can) into a null result and one log line.
// Working buffers are released as it unwinds; the slot keeps what it holds.
template <typename Pipeline>
char* guard(Pipeline pipeline) noexcept {
    try {
        return pipeline();
    } catch (...) {
        corvel::write_log("out of memory!");
        return nullptr;
    }
}

}  // namespace

extern "C" {

CORVEL_API char* zr_encrypt(const char* text) {
    return guard([text] { return corvel::seal_text(text); });
}

CORVEL_API char* zr_decrypt(const char* sealed_text, int32_t length) {
    return guard([sealed_text, length] { return corvel::open_text(sealed_text, length); });
}

// free_result cannot fail and raises nothing.
CORVEL_API void FreeDLL(void) {
    corvel::free_result();
}

#if defined(_WIN32)
// Nothing to do on attach or detach; the loader only needs success.
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}
#endif

}  // extern "C"
