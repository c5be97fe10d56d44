#include "replacement.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "report.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace corvel::cli {

namespace {

#if !defined(_WIN32)
// The temporary file's path, for the handler that removes it when the host
// is interrupted or terminated.
char temporary_path[4096];

void remove_temporary_and_die(int signal_number) {
    if (temporary_path[0] != '\0') {
        ::unlink(temporary_path);
    }
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}
#endif

// directory_part: the part of path up to and with its last separator.
std::string directory_part(const std::string& path) {
#if defined(_WIN32)
    const auto slash = path.find_last_of("\\/:");
#else
    const auto slash = path.find_last_of('/');
#endif
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

#if defined(_WIN32)

// open_temporary makes the temporary file, a name of this process's that no
// file holds yet.
int open_temporary(const std::string& file, replacement& r) {
    const DWORD attributes = GetFileAttributesA(file.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
        std::cerr << "corvel: --output " << file << " is not a regular file\n";
        return exit_usage;
    }
    const std::string prefix =
        directory_part(file) + ".corvel-" + std::to_string(GetCurrentProcessId()) + "-";
    for (unsigned attempt = 0; r.fd < 0 && attempt < 100; ++attempt) {
        r.temporary = prefix + std::to_string(GetTickCount() + attempt) + ".tmp";
        r.fd = _open(r.temporary.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                     _S_IREAD | _S_IWRITE);
        if (r.fd < 0 && errno != EEXIST) {
            break;
        }
    }
    return exit_ok;
}

std::string windows_reason(DWORD error) {
    char* text = nullptr;
    const DWORD size = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string reason =
        size > 0 && text != nullptr ? std::string(text, size) : "error " + std::to_string(error);
    LocalFree(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                               reason.back() == ' ' || reason.back() == '.')) {
        reason.pop_back();
    }
    return reason;
}

// install: sync, close and rename the temporary file over the target; the
// message of what failed, else empty.
std::string install(replacement& r) {
    std::string error;
    if (_commit(r.fd) != 0) {
        error = "cannot sync " + r.temporary + ": " + system_reason(errno);
    }
    const int closed = _close(r.fd);
    r.fd = -1;
    if (error.empty() && closed != 0) {
        error = "cannot close " + r.temporary + ": " + system_reason(errno);
    }
    if (error.empty() && !MoveFileExA(r.temporary.c_str(), r.target.c_str(),
                                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD reason = GetLastError();
        error = "cannot rename " + r.temporary + " to " + r.target + ": " + windows_reason(reason);
        if (reason == ERROR_ACCESS_DENIED || reason == ERROR_SHARING_VIOLATION) {
            error +=
                " (Windows replaces no file that is open, also as standard input: give a "
                "copy of it as the input)";
        }
    }
    if (error.empty()) {
        r.temporary.clear();
    }
    return error;
}

#else

// follow_link: the file that FILE names, with its status in st (exists:
// there is one). A link stays a link: the file it points to is replaced.
int follow_link(const std::string& file, replacement& r, struct stat& st, bool& exists) {
    exists = lstat(file.c_str(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode)) {
        char* real = realpath(file.c_str(), nullptr);
        if (real == nullptr) {
            std::cerr << "corvel: cannot follow the link --output " << file << ": "
                      << system_reason(errno) << "\n";
            return exit_failure;
        }
        r.target = real;
        std::free(real);
        exists = stat(r.target.c_str(), &st) == 0;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        std::cerr << "corvel: --output " << file << " is not a regular file\n";
        return exit_usage;
    }
    return exit_ok;
}

// give_permissions gives fd the permissions of the file st describes, or
// those a new file gets; false with errno when it cannot.
bool give_permissions(int fd, bool exists, const struct stat& st) {
    mode_t mode = 0;
    if (exists) {
        mode = st.st_mode & 07777;
        // The owner and group are kept where the system allows it.
        if (fchown(fd, st.st_uid, st.st_gid) != 0) {
            mode &= 0777;
        }
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    return fchmod(fd, mode) == 0;
}

int open_temporary(const std::string& file, replacement& r) {
    struct stat st {};
    bool exists = false;
    const int status = follow_link(file, r, st, exists);
    if (status != exit_ok) {
        return status;
    }
    r.temporary = directory_part(r.target) + ".corvel-XXXXXX";
    if (r.temporary.size() >= sizeof temporary_path) {
        std::cerr << "corvel: the path --output " << file << " is too long\n";
        return exit_failure;
    }
    r.fd = mkostemp(r.temporary.data(), O_CLOEXEC);
    if (r.fd < 0) {
        return exit_ok;  // the caller reports errno
    }
    std::memcpy(temporary_path, r.temporary.c_str(), r.temporary.size() + 1);
    for (const int signal_number : {SIGHUP, SIGINT, SIGTERM}) {
        ::signal(signal_number, remove_temporary_and_die);
    }
    if (!give_permissions(r.fd, exists, st)) {
        const int error = errno;
        r.discard();
        std::cerr << "corvel: cannot give the new file beside " << file
                  << " its permissions: " << system_reason(error) << "\n";
        return exit_failure;
    }
    return exit_ok;
}

// sync_directory makes the rename over target durable by syncing its
// directory: the message of what failed, else empty.
std::string sync_directory(const std::string& target) {
    const std::string part = directory_part(target);
    const std::string directory = part.empty() ? "." : part;
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return "cannot open the directory " + directory + " to sync it: " + system_reason(errno);
    }
    std::string error;
    if (fsync(fd) != 0) {
        error = "cannot sync the directory " + directory + ": " + system_reason(errno);
    }
    ::close(fd);
    return error;
}

std::string install(replacement& r) {
    std::string error;
    if (fsync(r.fd) != 0) {
        error = "cannot sync " + r.temporary + ": " + system_reason(errno);
    }
    const int closed = ::close(r.fd);
    r.fd = -1;
    if (error.empty() && closed != 0) {
        error = "cannot close " + r.temporary + ": " + system_reason(errno);
    }
    if (error.empty() && ::rename(r.temporary.c_str(), r.target.c_str()) != 0) {
        error = "cannot rename " + r.temporary + " to " + r.target + ": " + system_reason(errno);
    }
    if (error.empty()) {
        temporary_path[0] = '\0';
        r.temporary.clear();
    }
    return error;
}

#endif

}  // namespace

void replacement::discard() {
    if (fd >= 0) {
#if defined(_WIN32)
        _close(fd);
#else
        ::close(fd);
#endif
        fd = -1;
    }
    if (!temporary.empty()) {
#if defined(_WIN32)
        DeleteFileA(temporary.c_str());
#else
        ::unlink(temporary.c_str());
        temporary_path[0] = '\0';
#endif
        temporary.clear();
    }
}

int open_replacement(const std::string& file, replacement& r) {
    r.target = file;
    const int status = open_temporary(file, r);
    if (status != exit_ok) {
        return status;
    }
    if (r.fd < 0) {
        const int error = errno;
        r.temporary.clear();  // a name that was taken is another's file
        std::cerr << "corvel: cannot make a new file beside " << file << ": "
                  << system_reason(error) << "\n";
        return exit_failure;
    }
    return exit_ok;
}

commit_outcome commit_replacement(replacement& r) {
    commit_outcome outcome;
    outcome.error = install(r);
    if (!outcome.error.empty()) {
        r.discard();
        return outcome;
    }
#if !defined(_WIN32)
    // On Windows MOVEFILE_WRITE_THROUGH returns once the rename is on disk.
    outcome.error = sync_directory(r.target);
    outcome.replaced = !outcome.error.empty();
#endif
    return outcome;
}

}  // namespace corvel::cli
