/*
 * Moves bytes between file descriptors and strings, and keeps the errno of a failed call in the
 * object until someone reports it. Output gathers in a buffer that leaves through write_all. Input
 * arrives in blocks through fill, and next_line cuts them into lines, joining the pieces of a line
 * that spans blocks. The free functions at the end ask the system what a descriptor refers to.
 */
#include "stream.h"

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <utility>

#include "report.h"

#if defined(_WIN32)
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace corvel::cli {

int write_all(int fd, const char* data, std::size_t n) {
    while (n > 0) {
#if defined(_WIN32)
        // _write returns an int, so a chunk stays at or below 2^30 bytes to keep the count
        // representable; 3 GiB takes at least three calls.
        const int chunk = n > (1u << 30) ? (1 << 30) : static_cast<int>(n);
        const int written = _write(fd, data, static_cast<unsigned>(chunk));
#else
        const ssize_t written = ::write(fd, data, n);
#endif
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // A write that returns 0 sets no errno, so EIO stands for it; retrying could loop
            // without end.
            return written < 0 ? errno : EIO;
        }
        data += written;
        n -= static_cast<std::size_t>(written);
    }
    return 0;
}

output_stream::output_stream(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}

bool output_stream::write(std::string_view text) {
    if (error_ != 0) {
        return false;
    }
    buffer_.append(text);
    // True below the limit means only that the text is buffered; a write error can surface at a
    // later flush.
    return buffer_.size() < buffer_limit || flush();
}

bool output_stream::flush() {
    if (error_ == 0 && !buffer_.empty()) {
        error_ = write_all(fd_, buffer_.data(), buffer_.size());
        // Dropped after a failure too: part of it may already be written, and error_ bars another
        // try.
        buffer_.clear();
    }
    return error_ == 0;
}

void output_stream::report() {
    if (error_ != 0 && !reported_) {
        std::cerr << "corvel: cannot write " << name_ << ": " << system_reason(error_) << "\n";
        reported_ = true;
    }
}

line_input::line_input(int fd, std::string name, std::string label)
    : fd_(fd), name_(std::move(name)), label_(std::move(label)) {
    // A read of a regular file never waits for a writer.
#if defined(_WIN32)
    struct _stat64 st {};
    regular_ = _fstat64(fd, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
#else
    struct stat st {};
    regular_ = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
#endif
}

bool line_input::line_ready() const {
    if (error_ != 0) {
        return false;
    }
    const auto begin = buffer_.begin() + static_cast<std::ptrdiff_t>(start_);
    return std::find(begin, buffer_.end(), '\n') != buffer_.end() || (regular_ && !at_end_);
}

bool line_input::next_line(std::string& line, output_stream& out) {
    line.clear();
    bool any = false;
    for (;;) {
        // With "ab" in one block and "c\n" in the next, line grows from "ab" to "abc" before this
        // returns true.
        const auto end =
            std::find(buffer_.begin() + static_cast<std::ptrdiff_t>(start_), buffer_.end(), '\n');
        line.append(buffer_.begin() + static_cast<std::ptrdiff_t>(start_), end);
        any = any || end != buffer_.begin() + static_cast<std::ptrdiff_t>(start_);
        if (end != buffer_.end()) {
            start_ = static_cast<std::size_t>(end - buffer_.begin()) + 1;
            return true;
        }
        start_ = 0;
        buffer_.clear();
        if (at_end_ || !out.flush() || !fill()) {
            // A last line without LF still counts: "a\nb" gives "a", then "b", then false. After
            // an error the partial line is not given as a whole one.
            return any && error_ == 0 && !out.failed();
        }
    }
}

std::string line_input::error() const {
    return "cannot read " + name_ + ": " + system_reason(error_);
}

bool line_input::fill() {
    buffer_.resize(64 * 1024);
    for (;;) {
#if defined(_WIN32)
        const int n = _read(fd_, buffer_.data(), static_cast<unsigned>(buffer_.size()));
#else
        const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
#endif
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error_ = errno;
            buffer_.clear();
            return false;
        }
        buffer_.resize(static_cast<std::size_t>(n));
        // Only a read of 0 bytes marks the end; a short read just means that a pipe had less to
        // give.
        at_end_ = n == 0;
        return n > 0;
    }
}

bool same_file_as_output(int fd) {
#if defined(_WIN32)
    const auto in = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    const auto out = reinterpret_cast<HANDLE>(_get_osfhandle(1));
    BY_HANDLE_FILE_INFORMATION a{}, b{};
    return in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE &&
           GetFileType(out) == FILE_TYPE_DISK && GetFileInformationByHandle(in, &a) &&
           GetFileInformationByHandle(out, &b) &&
           (b.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
#else
    struct stat in {};
    struct stat out {};
    // Device and inode together identify a file whatever path opened it. The S_ISREG test lets a
    // terminal serve as both input and output.
    return fstat(fd, &in) == 0 && fstat(1, &out) == 0 && S_ISREG(out.st_mode) &&
           in.st_dev == out.st_dev && in.st_ino == out.st_ino;
#endif
}

bool input_is_terminal() {
#if defined(_WIN32)
    return _isatty(0) != 0;
#else
    return isatty(0) != 0;
#endif
}

}  // namespace corvel::cli
