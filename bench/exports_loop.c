/* exports_loop LIBRARY LENGTH COUNT: loads LIBRARY as a host does and seals
 * and opens a text of LENGTH bytes COUNT times through its three exports. Run
 * under valgrind --tool=callgrind it gives an instruction count per call that
 * does not depend on how busy the machine is. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef char* (*encrypt_fn)(const char*);
typedef char* (*decrypt_fn)(const char*, int);
typedef void (*free_fn)(void);

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: exports_loop LIBRARY LENGTH COUNT\n");
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW);
    if (library == NULL) {
        fprintf(stderr, "exports_loop: %s\n", dlerror());
        return 1;
    }
    encrypt_fn encrypt = (encrypt_fn)dlsym(library, "zr_encrypt");
    decrypt_fn decrypt = (decrypt_fn)dlsym(library, "zr_decrypt");
    free_fn release = (free_fn)dlsym(library, "FreeDLL");
    const int length = atoi(argv[2]);
    const int count = atoi(argv[3]);
    if (encrypt == NULL || decrypt == NULL || release == NULL || length < 1 || count < 0) {
        fprintf(stderr, "exports_loop: not a corvel library, or a bad LENGTH or COUNT\n");
        return 1;
    }
    char* text = malloc((size_t)length + 1);
    for (int i = 0; i < length; ++i) {
        text[i] = (char)('a' + i % 26);
    }
    text[length] = '\0';
    const char* result = encrypt(text);
    char* sealed = result != NULL ? strdup(result) : NULL;
    release();
    if (sealed == NULL) {
        fprintf(stderr, "exports_loop: the text did not seal\n");
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        encrypt(text);
        release();
        result = decrypt(sealed, length);
        if (result == NULL || strcmp(result, text) != 0) {
            fprintf(stderr, "exports_loop: the text did not open\n");
            return 1;
        }
        release();
    }
    free(sealed);
    free(text);
    return 0;
}
