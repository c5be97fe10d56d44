/* exports_loop LIBRARY LENGTH COUNT: loads LIBRARY as a host does, seals and
 * opens a text of LENGTH bytes COUNT times through its three exports, and
 * prints the mean time of one seal and one open in nanoseconds. Run under
 * valgrind --tool=callgrind it gives an instruction count per call that does
 * not depend on how busy the machine is; built with mingw-w64 and run under
 * wine it times corvel.dll as a Windows host sees it. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <time.h>
#endif

typedef char* (*encrypt_fn)(const char*);
typedef char* (*decrypt_fn)(const char*, int);
typedef void (*free_fn)(void);

static double now_ns(void) {
#if defined(_WIN32)
    LARGE_INTEGER count;
    LARGE_INTEGER frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return (double)count.QuadPart * 1e9 / (double)frequency.QuadPart;
#else
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
#endif
}

#if defined(_WIN32)
static HMODULE load(const char* path) {
    return LoadLibraryA(path);
}
static void* find(HMODULE library, const char* name) {
    return (void*)GetProcAddress(library, name);
}
#else
static void* load(const char* path) {
    return dlopen(path, RTLD_NOW);
}
static void* find(void* library, const char* name) {
    return dlsym(library, name);
}
#endif

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: exports_loop LIBRARY LENGTH COUNT\n");
        return 2;
    }
    void* library = (void*)load(argv[1]);
    if (library == NULL) {
        fprintf(stderr, "exports_loop: cannot load %s\n", argv[1]);
        return 1;
    }
    encrypt_fn encrypt = (encrypt_fn)find(library, "zr_encrypt");
    decrypt_fn decrypt = (decrypt_fn)find(library, "zr_decrypt");
    free_fn release = (free_fn)find(library, "FreeDLL");
    const int length = atoi(argv[2]);
    const int count = atoi(argv[3]);
    if (encrypt == NULL || decrypt == NULL || release == NULL || length < 1 || count < 1) {
        fprintf(stderr, "exports_loop: not a corvel library, or a bad LENGTH or COUNT\n");
        return 1;
    }
    char* text = malloc((size_t)length + 1);
    if (text == NULL) {
        return 1;
    }
    for (int i = 0; i < length; ++i) {
        text[i] = (char)('a' + i % 26);
    }
    text[length] = '\0';
    const char* result = encrypt(text);
    char* sealed = result != NULL ? malloc(strlen(result) + 1) : NULL;
    if (sealed != NULL) {
        strcpy(sealed, result);
    }
    release();
    if (sealed == NULL) {
        fprintf(stderr, "exports_loop: the text did not seal\n");
        return 1;
    }
    double seal_ns = 0;
    double open_ns = 0;
    for (int i = 0; i < count; ++i) {
        const double t0 = now_ns();
        encrypt(text);
        release();
        const double t1 = now_ns();
        result = decrypt(sealed, length);
        const int opened = result != NULL && strcmp(result, text) == 0;
        release();
        const double t2 = now_ns();
        if (!opened) {
            fprintf(stderr, "exports_loop: the text did not open\n");
            return 1;
        }
        seal_ns += t1 - t0;
        open_ns += t2 - t1;
    }
    printf("seal %.0f ns, open %.0f ns (mean of %d, %d bytes)\n", seal_ns / count, open_ns / count,
           count, length);
    free(sealed);
    free(text);
    return 0;
}
