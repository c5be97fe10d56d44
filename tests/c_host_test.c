/* A host written in C, linked against the library the ordinary way (the
 * import library on Windows): the public header must serve a C compiler,
 * and the calling protocol must work from C. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "corvel.h"

static int checks = 0;
static int failures = 0;

#define CHECK(cond)                                                                  \
    do {                                                                             \
        ++checks;                                                                    \
        if (!(cond)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                              \
        }                                                                            \
    } while (0)

static char* copy_text(const char* text) {
    char* copy = malloc(strlen(text) + 1);
    if (copy != NULL) {
        strcpy(copy, text);
    }
    return copy;
}

int main(void) {
    const char* text = "a C host seals this text";
    const int32_t length = (int32_t)strlen(text);

    char* result = zr_encrypt(text);
    CHECK(result != NULL);
    char* sealed = copy_text(result != NULL ? result : "");
    FreeDLL();
    CHECK(sealed != NULL && strlen(sealed) == 4 * ((strlen(text) + 16 + 2) / 3));

    result = zr_decrypt(sealed, length);
    CHECK(result != NULL && strcmp(result, text) == 0);
    FreeDLL();

    /* A wrong length does not open: an empty text, not NULL. */
    result = zr_decrypt(sealed, length - 1);
    CHECK(result != NULL && result[0] == '\0');
    FreeDLL();

    /* An empty text seals to NULL. */
    CHECK(zr_encrypt("") == NULL);
    FreeDLL();
    FreeDLL();

    free(sealed);
    printf("c-host: %d passed, %d failed\n", checks - failures, failures);
    return failures == 0 ? 0 : 1;
}
