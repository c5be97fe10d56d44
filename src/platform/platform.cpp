#include "platform/platform.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace corvel {

#if defined(_WIN32)

void local_time_now(std::tm& out) {
    const __time64_t now = _time64(nullptr);
    std::tm converted{};
    if (_localtime64_s(&converted, &now) == 0) {
        out = converted;
    }
}

namespace {

// Appending writers also take turns on a one-byte lock far beyond any data.
// An append alone is atomic on a local disk, but not for writers on a network
// share, nor under wine (which places an append at the file size it last saw,
// so two writers can land on the same spot). Waiting for the lock is bounded,
// so that a stuck holder never stalls the caller: the line is then written
// without it.
constexpr DWORD lock_offset_high = 0x7FFFFFFF;
constexpr DWORD lock_offset_low = 0xFFFFFFF0;
constexpr int lock_attempts = 100;

HANDLE open_for_append(const char* path, DWORD access) {
    // Sharing read and write is the C runtime's deny-none mode. A reparse
    // point (a symbolic link, a junction) is opened as itself, not followed.
    return CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Only a plain file on disk takes the line: not a link opened as itself, and
// not a pipe or a device, where a write could block or reach someone else.
bool is_plain_disk_file(HANDLE file) {
    if (GetFileType(file) != FILE_TYPE_DISK) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileInformationByHandle(file, &info) &&
           (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0;
}

bool lock_writers(HANDLE file, OVERLAPPED& region) {
    for (int attempt = 0; attempt < lock_attempts; ++attempt) {
        if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                       &region)) {
            return true;
        }
        if (GetLastError() != ERROR_LOCK_VIOLATION) {
            return false;
        }
        Sleep(attempt < 10 ? 0 : 1);
    }
    return false;
}

}  // namespace

bool append_to_file(const char* path, const char* data, std::size_t size) {
    // Append access without write access makes the system place every write
    // at the current end of the file. Taking the lock needs read access too;
    // when another opener denies readers, the append goes ahead alone.
    HANDLE file = open_for_append(path, FILE_APPEND_DATA | FILE_READ_DATA);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION) {
        file = open_for_append(path, FILE_APPEND_DATA);
    }
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    if (!is_plain_disk_file(file)) {
        CloseHandle(file);
        return false;
    }
    OVERLAPPED region{};
    region.Offset = lock_offset_low;
    region.OffsetHigh = lock_offset_high;
    const bool locked = lock_writers(file, region);

    bool ok = true;
    while (size > 0) {
        const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0) {
            ok = false;
            break;
        }
        data += written;
        size -= written;
    }
    if (locked) {
        UnlockFileEx(file, 0, 1, 0, &region);
    }
    CloseHandle(file);
    return ok;
}

#else

void local_time_now(std::tm& out) {
    const std::time_t now = std::time(nullptr);
    std::tm converted{};
    if (localtime_r(&now, &converted) != nullptr) {
        out = converted;
    }
}

bool append_to_file(const char* path, const char* data, std::size_t size) {
    // O_APPEND makes each write() an atomic append at the end of the file. A
    // final symbolic link is not followed (a dangling one creates nothing),
    // and the open does not wait: a FIFO without a reader fails at once.
    int fd;
    do {
        fd =
            ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return false;
    }
    // Only a regular file takes the line: not a FIFO that has a reader, nor a
    // device.
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return false;
    }
    bool ok = true;
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            ok = false;
            break;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    ::close(fd);
    return ok;
}

#endif

}  // namespace corvel
