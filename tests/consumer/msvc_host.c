/* A Windows host built the way an MSVC project builds one: compiled for the
 * x86_64-pc-windows-msvc target and linked by lld-link against corvel.lib,
 * the MSVC-style import library. No MSVC C runtime is at hand, so it uses
 * none: only corvel.h and three kernel32 functions, declared here.
 * Exit status 0 when a sealed text opens to the text again. */
#include "corvel.h"

typedef void* HANDLE;
typedef unsigned long DWORD;
typedef int BOOL;
#define STD_OUTPUT_HANDLE ((DWORD)-11)

__declspec(dllimport) HANDLE __stdcall GetStdHandle(DWORD which);
__declspec(dllimport) BOOL __stdcall WriteFile(HANDLE file, const void* data, DWORD size,
                                               DWORD* written, void* overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int status);

static DWORD text_length(const char* text) {
    DWORD n = 0;
    while (text[n] != '\0') {
        ++n;
    }
    return n;
}

static void print(const char* text) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, text_length(text), &written, 0);
}

static int same_text(const char* a, const char* b) {
    DWORD i = 0;
    for (; a[i] != '\0' && a[i] == b[i]; ++i) {
    }
    return a[i] == b[i];
}

void __stdcall host_main(void) {
    static const char text[] = "sealed by a host linked against corvel.lib";
    char sealed[256];
    int ok = 0;

    const char* result = zr_encrypt(text);
    DWORD n = result != 0 ? text_length(result) : 0;
    if (n > 0 && n < sizeof sealed) {
        for (DWORD i = 0; i <= n; ++i) {
            sealed[i] = result[i];
        }
    }
    FreeDLL();
    if (n > 0 && n < sizeof sealed) {
        result = zr_decrypt(sealed, (int32_t)(sizeof text - 1));
        ok = result != 0 && same_text(result, text);
        FreeDLL();
        print("sealed: ");
        print(sealed);
        print("\r\n");
    }
    print(ok ? "msvc-host: the text came back\r\n" : "msvc-host: FAILED\r\n");
    ExitProcess(ok ? 0 : 1);
}
