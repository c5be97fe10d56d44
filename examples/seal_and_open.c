/* seal_and_open: a C99 host of the corvel library. It seals a text, keeps a
 * copy of the sealed text, opens it again and prints the round trip, keeping
 * to the calling protocol: every result is copied out before FreeDLL(), and
 * FreeDLL() follows every call.
 *   seal_and_open [TEXT]
 * Exit status 0 when the text comes back unchanged. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "corvel.h"

/* copy_text returns a heap copy of text (C99 has no strdup), or NULL. */
static char* copy_text(const char* text) {
    size_t size = strlen(text) + 1;
    char* copy = malloc(size);
    if (copy != NULL) {
        memcpy(copy, text, size);
    }
    return copy;
}

int main(int argc, char** argv) {
    const char* text = argc > 1 ? argv[1] : "attack at dawn";
    size_t length = strlen(text);
    /* The library seals texts of up to 2^29 - 1 bytes. */
    if (length == 0 || length >= ((size_t)1 << 29)) {
        fprintf(stderr, "seal_and_open: give a text of 1 to 2^29 - 1 bytes\n");
        return 2;
    }

    char* result = zr_encrypt(text);
    char* sealed = result != NULL ? copy_text(result) : NULL;
    FreeDLL();
    if (sealed == NULL) {
        fprintf(stderr, "seal_and_open: sealing failed (see AgentLog.log)\n");
        return 3;
    }

    result = zr_decrypt(sealed, (int32_t)length);
    char* opened = result != NULL ? copy_text(result) : NULL;
    FreeDLL();
    if (opened == NULL) {
        fprintf(stderr, "seal_and_open: opening failed (see AgentLog.log)\n");
        free(sealed);
        return 3;
    }

    printf("corvel %s\ntext:   %s\nsealed: %s\nopened: %s\n", CORVEL_VERSION_STRING, text, sealed,
           opened);
    int same = strcmp(opened, text) == 0;
    if (!same) {
        fprintf(stderr, "seal_and_open: the text did not come back\n");
    }
    free(opened);
    free(sealed);
    return same ? 0 : 1;
}
