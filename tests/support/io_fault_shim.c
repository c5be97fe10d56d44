// A library preloaded into the corvel host (LD_PRELOAD) that makes one call
// to the system fail the way a full disk or a failing device does:
//   FAULT_WRITE=N  the Nth write(2) to any descriptor but standard error
//   FAULT_READ=N   the Nth read(2) of standard input
//   FAULT_FSYNC=1  every fsync(2)
//   FAULT_FSYNC_DIRECTORY=1  every fsync(2) of a directory
// fails with errno FAULT_ERRNO (default EIO). Every other call passes on.
// With FAULT_LOG=FILE it also appends to FILE, in the order they are made,
// a line for each rename(2), "rename FROM TO", and each fsync(2), "fsync
// directory PATH" or "fsync file PATH" (PATH as /proc names the descriptor).
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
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

static ssize_t next_write(int fd, const void* data, size_t size) {
    static ssize_t (*next)(int, const void*, size_t);
    if (next == NULL) {
        *(void**)&next = dlsym(RTLD_NEXT, "write");
    }
    return next(fd, data, size);
}

// record appends one line to FAULT_LOG, where it is set; errno is kept.
static void record(const char* what, const char* first, const char* second) {
    const char* path = getenv("FAULT_LOG");
    if (path == NULL) {
        return;
    }
    const int saved = errno;
    char line[8192];
    const int n = snprintf(line, sizeof line, "%s %s%s%s\n", what, first, second != NULL ? " " : "",
                           second != NULL ? second : "");
    const int log = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (log >= 0 && n > 0 && (size_t)n < sizeof line) {
        next_write(log, line, (size_t)n);
    }
    if (log >= 0) {
        close(log);
    }
    errno = saved;
}

ssize_t write(int fd, const void* data, size_t size) {
    static long count;
    if (fd != 2 && ++count == setting("FAULT_WRITE")) {
        return fault();
    }
    return next_write(fd, data, size);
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
    struct stat st;
    const int directory = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    if (getenv("FAULT_LOG") != NULL) {
        char link[64];
        char path[4096] = "?";
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t n = readlink(link, path, sizeof path - 1);
        path[n > 0 ? n : 1] = '\0';
        record(directory ? "fsync directory" : "fsync file", path, NULL);
    }
    if (setting("FAULT_FSYNC") != 0 || (directory && setting("FAULT_FSYNC_DIRECTORY") != 0)) {
        return fault();
    }
    return next(fd);
}

int rename(const char* from, const char* to) {
    static int (*next)(const char*, const char*);
    if (next == NULL) {
        *(void**)&next = dlsym(RTLD_NEXT, "rename");
    }
    record("rename", from, to);
    return next(from, to);
}
