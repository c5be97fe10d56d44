/* exports_ab LIBRARY_A LIBRARY_B LENGTH seal|open: loads two builds of the
 * library side by side and times a text of LENGTH bytes through each one's
 * exports in alternating batches of about a millisecond (the order
 * alternating from pair to pair), then prints each one's median ns per call
 * and the median and quartiles of the ratios B / A over 41 pairs. Two builds
 * compared this way share every slow stretch of a shared machine. Linux. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

typedef char* (*encrypt_fn)(const char*);
typedef char* (*decrypt_fn)(const char*, int);
typedef void (*free_fn)(void);

struct library {
    encrypt_fn encrypt;
    decrypt_fn decrypt;
    free_fn release;
    char* sealed;
};

enum { pairs = 41 };

static double now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

static int by_value(const void* a, const void* b) {
    const double x = *(const double*)a;
    const double y = *(const double*)b;
    return x < y ? -1 : x > y;
}

/* batch returns the mean ns of count calls, or a negative value when one failed. */
static double batch(const struct library* l, const char* text, int length, long count, int open) {
    const double start = now_ns();
    for (long i = 0; i < count; ++i) {
        const char* r = open ? l->decrypt(l->sealed, length) : l->encrypt(text);
        if (r == NULL || (length > 0 && r[0] == '\0')) {
            return -1;
        }
        l->release();
    }
    return (now_ns() - start) / (double)count;
}

static int load(const char* path, struct library* l) {
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == NULL) {
        fprintf(stderr, "exports_ab: cannot load %s\n", path);
        return 0;
    }
    l->encrypt = (encrypt_fn)dlsym(handle, "zr_encrypt");
    l->decrypt = (decrypt_fn)dlsym(handle, "zr_decrypt");
    l->release = (free_fn)dlsym(handle, "FreeDLL");
    return l->encrypt != NULL && l->decrypt != NULL && l->release != NULL;
}

int main(int argc, char** argv) {
    if (argc != 5 || (strcmp(argv[4], "seal") != 0 && strcmp(argv[4], "open") != 0)) {
        fprintf(stderr, "usage: exports_ab LIBRARY_A LIBRARY_B LENGTH seal|open\n");
        return 2;
    }
    struct library l[2];
    if (!load(argv[1], &l[0]) || !load(argv[2], &l[1])) {
        return 1;
    }
    const int length = atoi(argv[3]);
    const int open = strcmp(argv[4], "open") == 0;
    char* text = malloc((size_t)length + 1);
    if (length < 1 || text == NULL) {
        fprintf(stderr, "exports_ab: LENGTH must be at least 1\n");
        return 2;
    }
    for (int i = 0; i < length; ++i) {
        text[i] = (char)('a' + i % 26);
    }
    text[length] = '\0';
    for (int k = 0; k < 2; ++k) {
        const char* sealed = l[k].encrypt(text);
        l[k].sealed = sealed != NULL ? strdup(sealed) : NULL;
        l[k].release();
        if (l[k].sealed == NULL) {
            fprintf(stderr, "exports_ab: %s does not seal\n", argv[1 + k]);
            return 1;
        }
    }
    long count = 1;
    while (count < (1L << 24) && batch(&l[0], text, length, count, open) * (double)count < 1e6) {
        count *= 2;
    }
    double a[pairs];
    double b[pairs];
    double ratio[pairs];
    for (int i = 0; i < pairs; ++i) {
        const int a_first = i % 2 == 0;
        const double first = batch(&l[a_first ? 0 : 1], text, length, count, open);
        const double second = batch(&l[a_first ? 1 : 0], text, length, count, open);
        a[i] = a_first ? first : second;
        b[i] = a_first ? second : first;
        if (a[i] < 0 || b[i] < 0) {
            fprintf(stderr, "exports_ab: a call failed\n");
            return 1;
        }
        ratio[i] = b[i] / a[i];
    }
    qsort(a, pairs, sizeof a[0], by_value);
    qsort(b, pairs, sizeof b[0], by_value);
    qsort(ratio, pairs, sizeof ratio[0], by_value);
    printf("%s %d: A %.0f ns, B %.0f ns, B / A %.3f (quartiles %.3f-%.3f)\n", argv[4], length,
           a[pairs / 2], b[pairs / 2], ratio[pairs / 2], ratio[pairs / 4], ratio[3 * pairs / 4]);
    free(text);
    return 0;
}
