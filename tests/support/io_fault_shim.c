// A library preloaded into the corvel host (LD_PRELOAD) that makes one call
// to the system fail the way a full disk or a failing device does:
//   FAULT_WRITE=N  the Nth write(2) to any descriptor but standard error
//   FAULT_READ=N   the Nth read(2) of standard input
//   FAULT_FSYNC=1  every fsync(2)
// fails with errno FAULT_ERRNO (default EIO). Every other call passes on.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

static long setting(const char* name) {
    const char* value = getenv(name);
    return value != NULL ? strtol(value, NULL, 10) : 0;
}

static int fault(void) {
    const long error = setting("FAULT_ERRNO");
    errno = error > 0 ? (int)error : EIO;
    return -1;
}

ssize_t write(int fd, const void* data, size_t size) {
    static long count;
    static ssize_t (*next)(int, const void*, size_t);
    if (next == NULL) {
        *(void**)&next = dlsym(RTLD_NEXT, "write");
    }
    if (fd != 2 && ++count == setting("FAULT_WRITE")) {
        return fault();
    }
    return next(fd, data, size);
}

ssize_t read(int fd, void* data, size_t size) {
    static long count;
    static ssize_t (*next)(int, void*, size_t);
    if (next == NULL) {
        *(void**)&next = dlsym(RTLD_NEXT, "read");
    }
    if (fd == 0 && ++count == setting("FAULT_READ")) {
        return fault();
    }
    return next(fd, data, size);
}

int fsync(int fd) {
    static int (*next)(int);
    if (next == NULL) {
        *(void**)&next = dlsym(RTLD_NEXT, "fsync");
    }
    return setting("FAULT_FSYNC") != 0 ? fault() : next(fd);
}
