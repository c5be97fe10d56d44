// The library's whole surface: the three C exports of the result slot, the
// five of the buffer interface, and on Windows an entry routine that does
// nothing.
#include "corvel.h"
#include "interface/buffer_interface.h"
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

// The buffer interface raises nothing and logs nothing: no guard.
CORVEL_API size_t zr_sealed_size(size_t length) {
    return corvel::sealed_size(length);
}

CORVEL_API size_t zr_opened_size(const char* sealed, size_t sealed_length) {
    return corvel::opened_size(sealed, sealed_length);
}

CORVEL_API int zr_seal_to(const void* data, size_t length, char* out, size_t capacity,
                          size_t* written) {
    return corvel::seal_to(data, length, out, capacity, written);
}

CORVEL_API int zr_open_to(const char* sealed, size_t sealed_length, void* out, size_t capacity,
                          size_t* written) {
    return corvel::open_to(sealed, sealed_length, out, capacity, written);
}

CORVEL_API const char* zr_status_text(int status) {
    return corvel::status_text(status);
}

#if defined(_WIN32)
// Nothing to do on attach or detach; the loader only needs success.
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}
#endif

}  // extern "C"
