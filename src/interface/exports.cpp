// The library's whole surface: three C exports, and on Windows an entry
// routine that does nothing.
#include "corvel.h"
#include "interface/envelope.h"
#include "interface/result_slot.h"

#if defined(_WIN32)
#include <windows.h>
#endif

extern "C" {

CORVEL_API char* zr_encrypt(const char* text) {
    return corvel::seal_text(text);
}

CORVEL_API char* zr_decrypt(const char* sealed_text, int32_t length) {
    return corvel::open_text(sealed_text, length);
}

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
