// corvel: a command-line host for the corvel library. It loads the library at
// run time by name, as any host does, and calls its buffer interface, which
// lets the line modes answer lines on several threads (--jobs). A library
// without it (an older build, given to reseal --from) is called through its
// result slot, one call at a time, FreeDLL after every call.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <new>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "cipher/mode_note.h"
#include "corvel.h"
#include "corvel_version.h"
#include "encoding/base64.h"
#include "library_binding.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Exit statuses; in the stdin modes the highest status of all lines.
constexpr int exit_ok = 0;
constexpr int exit_not_opened = 1;
constexpr int exit_usage = 2;
constexpr int exit_failure = 3;

constexpr std::size_t tag_size = 16;

#define CORVEL_TEXT(x) #x
#define CORVEL_NUMBER_TEXT(x) CORVEL_TEXT(x)
#if defined(_WIN32)
const char* const library_name = "corvel.dll";
#else
// The SONAME: the name under which the system finds the library.
const char* const library_name = "libcorvel.so." CORVEL_NUMBER_TEXT(CORVEL_VERSION_MAJOR);
#endif

const char usage_text[] =
    "Usage:\n"
    "  corvel [--library PATH] seal [TEXT]\n"
    "  corvel [--library PATH] open [SEALED [LENGTH]]\n"
    "  corvel [--library PATH] seal|open [--jobs N] [--output FILE] < LINES\n"
    "  corvel [--library PATH] reseal [--from OLD_LIBRARY] [--jobs N] [--output FILE] < LINES\n"
    "  corvel [--library PATH] --version\n"
    "  corvel -h | --help\n"
    "\n"
    "seal   prints the sealed text of TEXT.\n"
    "open   prints the text sealed in SEALED, whose length is LENGTH bytes\n"
    "       (default: the size of the decoded SEALED less 16).\n"
    "reseal opens each line with OLD_LIBRARY (its length is the size of the\n"
    "       decoded line less 16) and seals the text again with the library\n"
    "       corvel loads: it moves stored texts to a new key or sealing mode.\n"
    "       Without --from the library that corvel loads opens them: a rotation\n"
    "       build, which also opens the texts of a previous key.\n"
    "\n"
    "Line modes: without TEXT or SEALED, seal and open (and reseal always) read\n"
    "standard input until its end and print one line for each line read; that\n"
    "also keeps the texts off the command line. A line ends at LF, and\n"
    "a CR right before it is dropped (so CR LF line ends work); a text that must\n"
    "end in CR cannot be given as a line. A line that does not seal or open (also\n"
    "an empty line, or one that holds a zero byte) is reported on standard\n"
    "error with its number and answered with an empty line. Standard input\n"
    "and standard output cannot be the same file. On a terminal, end the input\n"
    "with Ctrl-D (on Windows Ctrl-Z, then Enter).\n"
    "\n"
    "--library PATH  load this library instead of the one beside corvel (or, when\n"
    "                there is none, the one the system finds by name)\n"
    "--from OLD_LIBRARY\n"
    "                reseal: the library that opens the lines\n"
    "--output FILE   line modes: write to a new file beside FILE, and put it in\n"
    "                FILE's place (keeping FILE's permissions) only when every\n"
    "                line sealed or opened and was written and synced; else FILE\n"
    "                is left as it was. FILE may be the input (on Windows, which\n"
    "                replaces no open file, give a copy of it as the input)\n"
    "--jobs N        line modes: answer the lines on N threads (1 to 256, default 1);\n"
    "                the output and the reports keep the order of the input\n"
    "--version       print the version of corvel, and the path, version and\n"
    "                sealing mode (gcm or siv) of the library it loads, and the\n"
    "                mode of a previous key whose texts it also opens\n"
    "-h, --help      print this help (alone, or after a command)\n"
    "--              end of options: what follows is TEXT, SEALED or LENGTH even\n"
    "                when it starts with -; any other argument that starts with -\n"
    "                is an option\n"
    "\n"
    "Examples:\n"
    "  corvel seal 'attack at dawn'\n"
    "  corvel seal -- '-a text that starts with a dash'\n"
    "  corvel seal < texts > sealed-texts\n"
    "  corvel open < sealed-texts\n"
    "  corvel reseal --from old/libcorvel.so.1 --output store < store\n"
    "      (moves the store in place: it is replaced only when every text moved)\n"
    "\n"
    "Exit status: 0 success; 1 a sealed text that does not open, or is not\n"
    "Base64 at all, or a line that is empty or holds a zero byte; 2 a usage\n"
    "error (also an empty TEXT or SEALED, or standard input and output the same\n"
    "file); 3 a failure: of the library (its reason is printed on standard\n"
    "error), or of reading the input or writing the output, which stops the run.\n"
    "In the line modes the highest status of all lines is returned.\n";

using library_functions = corvel::library_binding;

struct options {
    std::string library;
    std::string from;    // reseal: the library that opens
    std::string output;  // line modes: the file that the output replaces
    std::string jobs;    // line modes: the threads that answer lines, as given
    bool help = false;
    bool version = false;
    std::vector<std::string> words;  // the command and its arguments
};

int usage_error(const std::string& message) {
    std::cerr << "corvel: " << message << " (see corvel --help)\n";
    return exit_usage;
}

// The library that lies beside the executable.
std::string default_library_path() {
#if defined(_WIN32)
    const char* name = library_name;
    std::string path(32768, '\0');
    const DWORD size = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (size == 0 || size >= path.size()) {
        return name;
    }
    path.resize(size);
    const auto slash = path.find_last_of("\\/");
#else
    const char* name = library_name;
    std::string path(4096, '\0');
    const ssize_t size = readlink("/proc/self/exe", path.data(), path.size());
    if (size <= 0 || static_cast<std::size_t>(size) >= path.size()) {
        return name;
    }
    path.resize(static_cast<std::size_t>(size));
    const auto slash = path.find_last_of('/');
#endif
    if (slash == std::string::npos) {
        return name;
    }
    // Installed, the library is in a lib directory rather than beside the
    // host: then the system's own search (LD_LIBRARY_PATH, the loader cache)
    // finds it by name.
    const std::string beside = path.substr(0, slash + 1) + name;
    std::error_code error;
    return std::filesystem::exists(beside, error) ? beside : std::string(name);
}

// report_failure tells why a call failed, in the library's words.
int report_failure(std::ostream& err, const std::string& where, const char* what,
                   const std::string& reason) {
    err << "corvel: " << where << what << " failed: " << reason << "\n";
    return exit_failure;
}

// A library without the buffer interface (one built before it, given to
// reseal --from) is called through its result slot, one call at a time in
// the process; it logs its reason in AgentLog.log.
std::mutex& result_slot_lock() {
    static std::mutex lock;
    return lock;
}

const char* const result_slot_reason =
    "the library returned no result (it logs why in AgentLog.log)";

struct library_identity {
    std::string path;
    std::string version;
    std::string mode;  // the sealing mode, "gcm" or "siv"; empty when unknown
    // A rotation build's previous mode, whose texts it also opens; else empty.
    std::string previous_mode;
};

#if defined(_WIN32)

// The file of the module that holds address, and the file version of its
// version record.
library_identity identify_library(const void* address) {
    library_identity id;
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCSTR>(address), &module)) {
        return id;
    }
    std::string path(32768, '\0');
    const DWORD size = GetModuleFileNameA(module, path.data(), static_cast<DWORD>(path.size()));
    if (size == 0 || size >= path.size()) {
        return id;
    }
    path.resize(size);
    id.path = path;
    DWORD ignored = 0;
    const DWORD info_size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    if (info_size == 0) {
        return id;
    }
    std::vector<char> info(info_size);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixed_size = 0;
    if (!GetFileVersionInfoA(path.c_str(), 0, info_size, info.data()) ||
        !VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &fixed_size) ||
        fixed == nullptr || fixed_size < sizeof *fixed) {
        return id;
    }
    id.version = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                 std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                 std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
                 std::to_string(LOWORD(fixed->dwFileVersionLS));
    char* mode = nullptr;
    UINT mode_size = 0;
    if (VerQueryValueA(info.data(), "\\StringFileInfo\\040904b0\\SealingMode",
                       reinterpret_cast<void**>(&mode), &mode_size) &&
        mode != nullptr && mode_size > 0) {
        id.mode.assign(mode, strnlen(mode, mode_size));
    }
    if (VerQueryValueA(info.data(), "\\StringFileInfo\\040904b0\\PreviousSealingMode",
                       reinterpret_cast<void**>(&mode), &mode_size) &&
        mode != nullptr && mode_size > 0) {
        id.previous_mode.assign(mode, strnlen(mode, mode_size));
    }
    return id;
}

#else

struct note_search {
    std::uintptr_t address;
    std::string mode;
    std::string previous_mode;
};

std::size_t padded(std::size_t size, std::size_t align) {
    return (size + align - 1) / align * align;
}

// find_mode_note: for the loaded object that holds search->address, the texts
// of its corvel mode notes (cipher/mode_note.h), read from its note segments.
int find_mode_note(dl_phdr_info* info, std::size_t, void* data) {
    auto* search = static_cast<note_search*>(data);
    bool holds = false;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        const std::uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        holds = holds || (ph.p_type == PT_LOAD && search->address >= start &&
                          search->address - start < ph.p_memsz);
    }
    if (!holds) {
        return 0;
    }
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_NOTE) {
            continue;
        }
        const std::size_t align = ph.p_align == 8 ? 8 : 4;
        const auto* p = reinterpret_cast<const unsigned char*>(info->dlpi_addr + ph.p_vaddr);
        const unsigned char* const end = p + ph.p_memsz;
        while (end - p >= 12) {
            std::uint32_t header[3];
            std::memcpy(header, p, sizeof header);
            const unsigned char* name = p + 12;
            const unsigned char* text = name + padded(header[0], align);
            if (text > end || end - text < static_cast<std::ptrdiff_t>(header[1])) {
                break;
            }
            if (header[0] == 7 && std::memcmp(name, "corvel", 7) == 0 &&
                (header[2] == corvel::mode_note_type ||
                 header[2] == corvel::previous_mode_note_type)) {
                (header[2] == corvel::mode_note_type ? search->mode : search->previous_mode)
                    .assign(reinterpret_cast<const char*>(text),
                            strnlen(reinterpret_cast<const char*>(text), header[1]));
            }
            p = text + padded(header[1], align);
        }
    }
    return 1;
}

// The real path of the file that holds address (links resolved), and the
// version its name carries after ".so." (libcorvel.so.1.0.0.1).
library_identity identify_library(const void* address) {
    library_identity id;
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        return id;
    }
    char* real = realpath(info.dli_fname, nullptr);
    id.path = real != nullptr ? real : info.dli_fname;
    std::free(real);
    const std::string file = id.path.substr(id.path.find_last_of('/') + 1);
    const auto so = file.rfind(".so.");
    if (so != std::string::npos) {
        const std::string version = file.substr(so + 4);
        if (!version.empty() && version.find_first_not_of("0123456789.") == std::string::npos) {
            id.version = version;
        }
    }
    note_search search{reinterpret_cast<std::uintptr_t>(address), {}, {}};
    dl_iterate_phdr(find_mode_note, &search);
    id.mode = search.mode;
    id.previous_mode = search.previous_mode;
    return id;
}

#endif

// parse_length reads a decimal LENGTH from 0 to 2^31 - 1.
bool parse_length(const std::string& text, std::int32_t& length) {
    if (text.empty() || text.size() > 10) {
        return false;
    }
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    if (value > INT32_MAX) {
        return false;
    }
    length = static_cast<std::int32_t>(value);
    return true;
}

// The most threads --jobs starts.
constexpr unsigned max_jobs = 256;

// parse_jobs reads a decimal N from 1 to max_jobs.
bool parse_jobs(const std::string& text, unsigned& jobs) {
    if (text.empty() || text.size() > 3 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const unsigned value = static_cast<unsigned>(std::stoul(text));
    if (value < 1 || value > max_jobs) {
        return false;
    }
    jobs = value;
    return true;
}

// seal_bytes_with seals text (any bytes) into out; false with the reason.
bool seal_bytes_with(const library_functions& lib, const std::string& text, std::string& out,
                     std::string& reason) {
    if (lib.buffer_bound()) {
        out.assign(lib.zr_sealed_size(text.size()), '\0');
        std::size_t written = 0;
        const int status =
            lib.zr_seal_to(text.data(), text.size(), out.data(), out.size(), &written);
        if (status != ZR_OK) {
            reason = lib.zr_status_text(status);
            return false;
        }
        out.resize(written);
        return true;
    }
    const std::lock_guard<std::mutex> lock(result_slot_lock());
    const char* result = lib.zr_encrypt(text.c_str());
    if (result != nullptr) {
        out = result;
    }
    lib.free_dll();
    reason = result_slot_reason;
    return result != nullptr;
}

// An answer of open_bytes_with.
enum class opened { text, not_opened, failed };

// open_bytes_with opens sealed into out. length is the plaintext's length,
// or -1 for the length the sealed text carries; a text of another length
// does not open.
opened open_bytes_with(const library_functions& lib, const std::string& sealed, std::int32_t length,
                       std::string& out, std::string& reason) {
    if (lib.buffer_bound()) {
        // Room for all the characters could decode to.
        out.assign(sealed.size() / 4 * 3 + 2, '\0');
        std::size_t written = 0;
        const int status =
            lib.zr_open_to(sealed.data(), sealed.size(), out.data(), out.size(), &written);
        if (status == ZR_NOT_OPENED) {
            return opened::not_opened;
        }
        if (status != ZR_OK) {
            reason = lib.zr_status_text(status);
            return opened::failed;
        }
        out.resize(written);
        return length < 0 || written == static_cast<std::size_t>(length) ? opened::text
                                                                         : opened::not_opened;
    }
    if (length < 0) {
        const std::size_t decoded = corvel::base64_decode(sealed).size();
        length = decoded <= tag_size              ? 0
                 : decoded - tag_size > INT32_MAX ? INT32_MAX
                                                  : static_cast<std::int32_t>(decoded - tag_size);
    }
    const std::lock_guard<std::mutex> lock(result_slot_lock());
    const char* result = lib.zr_decrypt(sealed.c_str(), length);
    if (result != nullptr) {
        out = result;
    }
    lib.free_dll();
    reason = result_slot_reason;
    // A text sealed by corvel is never empty, so an empty text is one that
    // did not open; the result ends at its first zero byte.
    return result == nullptr ? opened::failed : out.empty() ? opened::not_opened : opened::text;
}

// seal_one seals text into out. On failure it writes one line to err
// (prefixed by where, if any) and returns the exit status.
int seal_one(const library_functions& lib, const std::string& text, const std::string& where,
             std::string& out, std::ostream& err) {
    if (text.empty()) {
        err << "corvel: " << where << "an empty text cannot be sealed\n";
        return exit_usage;
    }
    if (text.find('\0') != std::string::npos) {
        err << "corvel: " << where << "a text cannot hold a zero byte\n";
        return exit_usage;
    }
    std::string reason;
    if (!seal_bytes_with(lib, text, out, reason)) {
        return report_failure(err, where, "sealing", reason);
    }
    return exit_ok;
}

// open_one opens sealed, whose text is length bytes long (-1: the length
// the sealed text carries), into out.
int open_one(const library_functions& lib, const std::string& sealed, std::int32_t length,
             const std::string& where, std::string& out, std::ostream& err) {
    if (sealed.empty()) {
        err << "corvel: " << where << "an empty sealed text cannot be opened\n";
        return exit_usage;
    }
    // The library's decoder reads up to the first character outside the
    // alphabet; a text with nothing before it is not a sealed text at all.
    if (corvel::base64_alphabet_prefix(sealed.data(), sealed.size()) < 2) {
        err << "corvel: " << where << "the sealed text is not Base64\n";
        return exit_not_opened;
    }
    std::string reason;
    const opened answer = open_bytes_with(lib, sealed, length, out, reason);
    if (answer == opened::failed) {
        return report_failure(err, where, "opening", reason);
    }
    if (answer == opened::not_opened) {
        out.clear();
        err << "corvel: " << where
            << "the sealed text does not open (changed, wrong length, or sealed by another "
               "build)\n";
        return exit_not_opened;
    }
    return exit_ok;
}

// reseal_one opens sealed with the old library and seals its text with the
// new one into out. Through the buffer interface a text comes back whole,
// zero bytes included, and is sealed whole.
int reseal_one(const library_functions& old_lib, const library_functions& lib,
               const std::string& sealed, const std::string& where, std::string& out,
               std::ostream& err) {
    std::string text;
    const int status = open_one(old_lib, sealed, -1, where, text, err);
    if (status != exit_ok) {
        return status;
    }
    if (!old_lib.buffer_bound() && corvel::base64_decode(sealed).size() != tag_size + text.size()) {
        err << "corvel: " << where
            << "the opened text holds a zero byte, which a sealed text cannot carry\n";
        return exit_failure;
    }
    std::string reason;
    if (!seal_bytes_with(lib, text, out, reason)) {
        return report_failure(err, where, "sealing", reason);
    }
    return exit_ok;
}

// --- Reading the input and writing the output, every call checked ---

std::string system_reason(int error) {
    return std::strerror(error);
}

// write_all writes all n bytes to fd, or returns the errno of the write that
// failed.
int write_all(int fd, const char* data, std::size_t n) {
    while (n > 0) {
#if defined(_WIN32)
        const int chunk = n > (1u << 30) ? (1 << 30) : static_cast<int>(n);
        const int written = _write(fd, data, static_cast<unsigned>(chunk));
#else
        const ssize_t written = ::write(fd, data, n);
#endif
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return written < 0 ? errno : EIO;
        }
        data += written;
        n -= static_cast<std::size_t>(written);
    }
    return 0;
}

// output_stream buffers what the host prints and writes it with checked
// writes. After the first failure it writes nothing more, and failed() and
// error() say so; the run stops then.
class output_stream {
public:
    output_stream(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}

    bool write(std::string_view text) {
        if (error_ != 0) {
            return false;
        }
        buffer_.append(text);
        return buffer_.size() < buffer_limit || flush();
    }
    bool write_line(std::string_view text) { return write(text) && write("\n"); }

    bool flush() {
        if (error_ == 0 && !buffer_.empty()) {
            error_ = write_all(fd_, buffer_.data(), buffer_.size());
            buffer_.clear();
        }
        return error_ == 0;
    }
    void fail(int error) { error_ = error_ != 0 ? error_ : error; }

    bool failed() const { return error_ != 0; }
    // report tells, once, why the output failed: its name and the system's
    // reason.
    void report() {
        if (error_ != 0 && !reported_) {
            std::cerr << "corvel: cannot write " << name_ << ": " << system_reason(error_) << "\n";
            reported_ = true;
        }
    }

private:
    static constexpr std::size_t buffer_limit = 64 * 1024;
    int fd_;
    std::string name_;
    std::string buffer_;
    int error_ = 0;
    bool reported_ = false;
};

// line_input reads standard input line by line with checked reads. Before
// each read it flushes the output, so that a program that writes one line
// and waits for the answer gets it.
class line_input {
public:
    explicit line_input(int fd) : fd_(fd) {
        // A read of a regular file never waits for a writer.
#if defined(_WIN32)
        struct _stat64 st {};
        regular_ = _fstat64(fd, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
#else
        struct stat st {};
        regular_ = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
#endif
    }

    // line_ready: next_line can give a line without waiting for the input:
    // a whole line is buffered, or the input is a regular file not yet read
    // to its end.
    bool line_ready() const {
        if (error_ != 0) {
            return false;
        }
        const auto begin = buffer_.begin() + static_cast<std::ptrdiff_t>(start_);
        return std::find(begin, buffer_.end(), '\n') != buffer_.end() || (regular_ && !at_end_);
    }

    // next_line gives the next line without its LF: false at the end of the
    // input, after a failed read (failed()), or when the flush of out failed.
    bool next_line(std::string& line, output_stream& out) {
        line.clear();
        bool any = false;
        for (;;) {
            const auto end = std::find(buffer_.begin() + static_cast<std::ptrdiff_t>(start_),
                                       buffer_.end(), '\n');
            line.append(buffer_.begin() + static_cast<std::ptrdiff_t>(start_), end);
            any = any || end != buffer_.begin() + static_cast<std::ptrdiff_t>(start_);
            if (end != buffer_.end()) {
                start_ = static_cast<std::size_t>(end - buffer_.begin()) + 1;
                return true;
            }
            start_ = 0;
            buffer_.clear();
            if (at_end_ || !out.flush() || !fill()) {
                return any && error_ == 0 && !out.failed();
            }
        }
    }

    bool failed() const {
        return error_ != 0;
    }
    std::string error() const {
        return "cannot read the input: " + system_reason(error_);
    }

private:
    bool fill() {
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
            at_end_ = n == 0;
            return n > 0;
        }
    }

    int fd_;
    std::string buffer_;
    std::size_t start_ = 0;
    bool at_end_ = false;
    bool regular_ = false;
    int error_ = 0;
};

// same_file_in_and_out: standard input and standard output are one regular
// file, so that the host would read back what it writes.
bool same_file_in_and_out() {
#if defined(_WIN32)
    const auto in = reinterpret_cast<HANDLE>(_get_osfhandle(0));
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
    return fstat(0, &in) == 0 && fstat(1, &out) == 0 && S_ISREG(out.st_mode) &&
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

// --- --output FILE: a new file that replaces FILE only when complete ---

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

// replacement: the temporary file beside target that takes its place. One
// that is never committed is removed, also when an exception unwinds.
struct replacement {
    replacement() = default;
    replacement(const replacement&) = delete;
    replacement& operator=(const replacement&) = delete;
    ~replacement() { discard(); }

    // discard closes and removes the temporary file, if there is one; the
    // target is left as it was.
    void discard() {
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

    std::string target;     // the file that is replaced (a link's target)
    std::string temporary;  // the new file, in the target's directory; empty once gone
    int fd = -1;
};

// directory_part: the part of path up to and with its last separator.
std::string directory_part(const std::string& path) {
#if defined(_WIN32)
    const auto slash = path.find_last_of("\\/:");
#else
    const auto slash = path.find_last_of('/');
#endif
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// open_replacement makes the temporary file for FILE, with FILE's
// permissions (or, for a new FILE, those a new file gets). On failure it
// writes the reason to stderr and returns the exit status.
int open_replacement(const std::string& file, replacement& r) {
#if defined(_WIN32)
    r.target = file;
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
#else
    r.target = file;
    struct stat st {};
    bool exists = lstat(file.c_str(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode)) {
        // A link stays a link: the file it points to is replaced.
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
    r.temporary = directory_part(r.target) + ".corvel-XXXXXX";
    if (r.temporary.size() >= sizeof temporary_path) {
        std::cerr << "corvel: the path --output " << file << " is too long\n";
        return exit_failure;
    }
    r.fd = mkostemp(r.temporary.data(), O_CLOEXEC);
    if (r.fd >= 0) {
        std::memcpy(temporary_path, r.temporary.c_str(), r.temporary.size() + 1);
        for (const int signal_number : {SIGHUP, SIGINT, SIGTERM}) {
            ::signal(signal_number, remove_temporary_and_die);
        }
        mode_t mode = 0;
        if (exists) {
            mode = st.st_mode & 07777;
            // The owner and group are kept where the system allows it.
            if (fchown(r.fd, st.st_uid, st.st_gid) != 0) {
                mode &= 0777;
            }
        } else {
            const mode_t mask = umask(0);
            umask(mask);
            mode = 0666 & ~mask;
        }
        if (fchmod(r.fd, mode) != 0) {
            const int error = errno;
            r.discard();
            std::cerr << "corvel: cannot give the new file beside " << file
                      << " its permissions: " << system_reason(error) << "\n";
            return exit_failure;
        }
    }
#endif
    if (r.fd < 0) {
        const int error = errno;
        r.temporary.clear();  // a name that was taken is another's file
        std::cerr << "corvel: cannot make a new file beside " << file << ": "
                  << system_reason(error) << "\n";
        return exit_failure;
    }
    return exit_ok;
}

#if defined(_WIN32)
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
#endif

// commit_replacement syncs and closes the temporary file and renames it over
// the target. On failure it discards it and returns the message.
std::string commit_replacement(replacement& r) {
    std::string error;
#if defined(_WIN32)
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
#else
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
        // The rename itself is made durable with the directory.
        const std::string directory = directory_part(r.target);
        const int fd =
            ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            fsync(fd);
            ::close(fd);
        }
    }
#endif
    if (!error.empty()) {
        r.discard();
    }
    return error;
}

// --- The line modes ---

// A line operation turns one line (a text or a sealed text) into its answer
// in out, and returns the line's status; on failure it reports on err,
// prefixed by where ("line N: "). With --jobs it is called on several
// threads at once.
using line_operation = std::function<int(const std::string& line, const std::string& where,
                                         std::string& out, std::ostream& err)>;

// answer_line: the answer to one input line, without its line end, and its
// status. An empty line or one with a zero byte is no text at all: it is
// answered with an empty line, never passed on cut short.
int answer_line(const line_operation& operation, std::string& line, unsigned long number,
                std::string& answer, std::ostream& err) {
    answer.clear();
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    const std::string where = "line " + std::to_string(number) + ": ";
    if (line.empty()) {
        err << "corvel: " << where << "the line is empty\n";
        return exit_not_opened;
    }
    if (line.find('\0') != std::string::npos) {
        err << "corvel: " << where << "the line holds a zero byte\n";
        return exit_not_opened;
    }
    const int status = operation(line, where, answer, err);
    if (status != exit_ok) {
        answer.clear();
    }
    return status;
}

// finish_lines: the status of a line mode once the lines stopped, by their
// end or by a failed read or write.
int finish_lines(int status, line_input& in, output_stream& out) {
    if (out.failed() || (!in.failed() && !out.flush())) {
        out.report();
        return exit_failure;
    }
    if (in.failed()) {
        std::cerr << "corvel: " << in.error() << "\n";
        return exit_failure;
    }
    return status;
}

// each_line answers every line of the input with one line of output, and
// returns the highest status of all lines; a failed read or write stops it
// with exit_failure.
int each_line(const line_operation& operation, line_input& in, output_stream& out) {
    int status = exit_ok;
    std::string line;
    std::string answer;
    for (unsigned long number = 1; in.next_line(line, out); ++number) {
        const int line_status = answer_line(operation, line, number, answer, std::cerr);
        status = line_status > status ? line_status : status;
        if (!out.write_line(answer)) {
            break;
        }
    }
    return finish_lines(status, in, out);
}

// A batch of lines that the threads of --jobs answer. The lines lie one
// after the other in one string and the answers of each run of lines in
// one string of the run: a thread reads and writes memory in order, which
// costs far less than a string of its own for each line made on another
// core. A batch is used again for the next batch but one, its strings with
// the room they had.
constexpr std::size_t lines_per_run = 64;

struct line_run {
    std::string answers;  // the answers of the run's lines, each with its LF
    std::string reports;  // what its lines report on stderr, in their order
    int status = exit_ok;
    bool out_of_memory = false;
};

struct line_batch {
    std::string text;                 // the lines, without their LFs
    std::vector<std::size_t> starts;  // where each line starts, and one past the last
    unsigned long first_number = 0;   // the number of the first line
    std::vector<line_run> runs;

    std::size_t size() const { return starts.empty() ? 0 : starts.size() - 1; }
    void clear(unsigned long number) {
        text.clear();
        starts.assign(1, 0);
        first_number = number;
    }
    void add(const std::string& line) {
        text.append(line);
        starts.push_back(text.size());
    }
};

// line_workers answers a batch of lines on a fixed set of threads while the
// caller reads the next batch and writes the last; each run of lines is
// taken by one thread.
class line_workers {
public:
    line_workers(const line_operation& operation, unsigned threads) : operation_(operation) {
        for (unsigned i = 0; i < threads; ++i) {
            threads_.emplace_back([this] { serve(); });
        }
    }
    ~line_workers() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        start_.notify_all();
        for (std::thread& t : threads_) {
            t.join();
        }
    }
    line_workers(const line_workers&) = delete;
    line_workers& operator=(const line_workers&) = delete;

    // start hands batch to the threads; wait returns when they have
    // answered all of it.
    void start(line_batch& batch) {
        batch.runs.resize((batch.size() + lines_per_run - 1) / lines_per_run);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            batch_ = &batch;
            next_ = 0;
            busy_ = threads_.size();
            ++generation_;
        }
        start_.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return busy_ == 0; });
        batch_ = nullptr;
    }

private:
    void work(line_batch& batch) {
        // One stream, line and answer a thread, used again for each line:
        // making them anew costs more than answering a short line.
        std::ostringstream report;
        std::string line, answer;
        for (std::size_t r = next_++; r < batch.runs.size(); r = next_++) {
            line_run& run = batch.runs[r];
            run.answers.clear();
            run.reports.clear();
            run.status = exit_ok;
            run.out_of_memory = false;
            const std::size_t end = std::min(batch.size(), (r + 1) * lines_per_run);
            try {
                // The run's reports follow one another in one stream.
                report.str("");
                for (std::size_t i = r * lines_per_run; i < end; ++i) {
                    line.assign(batch.text, batch.starts[i], batch.starts[i + 1] - batch.starts[i]);
                    const int status =
                        answer_line(operation_, line, batch.first_number + i, answer, report);
                    run.status = status > run.status ? status : run.status;
                    run.answers.append(answer).push_back('\n');
                }
                run.reports = report.str();
            } catch (const std::bad_alloc&) {
                run.out_of_memory = true;
            }
        }
    }
    void serve() {
        std::uint64_t seen = 0;
        for (;;) {
            line_batch* batch = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
                if (stopping_) {
                    return;
                }
                seen = generation_;
                batch = batch_;
            }
            work(*batch);
            const std::lock_guard<std::mutex> lock(mutex_);
            if (--busy_ == 0) {
                done_.notify_one();
            }
        }
    }

    const line_operation& operation_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable start_;
    std::condition_variable done_;
    line_batch* batch_ = nullptr;
    std::atomic<std::size_t> next_{0};
    std::size_t busy_ = 0;
    std::uint64_t generation_ = 0;
    bool stopping_ = false;
};

// each_line_in_jobs is each_line with the lines answered on threads: while
// they answer one batch, this thread writes the answers and reports of the
// one before, in input order, and reads the next. A batch holds the lines
// that can be read without waiting (all of a regular file's, or what a pipe
// or terminal has already given), so an interactive caller still gets each
// answer before it writes its next line.
int each_line_in_jobs(const line_operation& operation, line_input& in, output_stream& out,
                      unsigned jobs) {
    const std::size_t batch_limit = 16 * lines_per_run * std::size_t{jobs};
    // The batches outlive the threads, which may still be answering one when
    // an exception leaves this function.
    line_batch answering, next;
    line_workers workers(operation, jobs);
    unsigned long number = 1;
    std::string line;
    // read_batch reads into batch what can be read without waiting, at
    // least one line unless the input ends or fails.
    const auto read_batch = [&](line_batch& batch) {
        batch.clear(number);
        while (batch.size() < batch_limit && !in.failed() &&
               (batch.size() == 0 || in.line_ready()) && in.next_line(line, out)) {
            batch.add(line);
            ++number;
        }
    };
    int status = exit_ok;
    // write_batch writes the answers and reports of batch: false when a
    // write failed. A run's reports go out before its answers, as each line's
    // report goes out before its answer without --jobs.
    const auto write_batch = [&](const line_batch& batch) {
        for (const line_run& run : batch.runs) {
            if (run.out_of_memory) {
                throw std::bad_alloc();
            }
            if (!run.reports.empty()) {
                std::cerr << run.reports;
            }
            status = run.status > status ? run.status : status;
            if (!out.write(run.answers)) {
                return false;
            }
        }
        return true;
    };
    // The threads answer a batch while this thread writes the one before:
    // the next batch is handed to them before the last one is written. The
    // two batches trade places by their pointers, never their contents, which
    // the threads may be reading.
    line_batch* current = &answering;
    line_batch* following = &next;
    read_batch(*current);
    if (current->size() != 0) {
        workers.start(*current);
    }
    while (current->size() != 0) {
        // While the answer is not written, a line of a pipe may wait for it:
        // only what is ready is read ahead.
        following->clear(number);
        if (in.line_ready()) {
            read_batch(*following);
        }
        workers.wait();
        const bool started = following->size() != 0;
        if (started) {
            workers.start(*following);
        }
        if (!write_batch(*current)) {
            if (started) {
                workers.wait();
            }
            break;
        }
        if (!started) {
            read_batch(*following);
            if (following->size() != 0) {
                workers.start(*following);
            }
        }
        std::swap(current, following);
    }
    return finish_lines(status, in, out);
}

// run_lines runs a line mode from standard input to standard output, or
// with --output to a new file that replaces FILE only when every line was
// answered and written.
int run_lines(const line_operation& operation, const std::string& file, unsigned jobs,
              output_stream& stdout_stream) {
    // On a terminal, a user who sees nothing happen learns why.
    const auto hint_on_terminal = [] {
        if (input_is_terminal()) {
#if defined(_WIN32)
            std::cerr << "corvel: reading lines until the end of input (Ctrl-Z, then Enter)\n";
#else
            std::cerr << "corvel: reading lines until the end of input (Ctrl-D)\n";
#endif
        }
    };
    line_input in(0);
    const auto lines = [&](output_stream& out) {
        return jobs > 1 ? each_line_in_jobs(operation, in, out, jobs)
                        : each_line(operation, in, out);
    };
    if (file.empty()) {
        hint_on_terminal();
        return lines(stdout_stream);
    }
    replacement r;
    const int opened = open_replacement(file, r);
    if (opened != exit_ok) {
        return opened;
    }
    hint_on_terminal();
    output_stream out(r.fd, "the output " + r.temporary);
    const int status = lines(out);
    if (status != exit_ok) {
        r.discard();
        std::cerr << "corvel: " << file << " is left as it was"
                  << (out.failed() || in.failed() ? "" : ": not every line sealed or opened")
                  << "\n";
        return status;
    }
    const std::string error = commit_replacement(r);
    if (!error.empty()) {
        std::cerr << "corvel: " << error << "; " << file << " is left as it was\n";
        return exit_failure;
    }
    return exit_ok;
}

bool parse_options(int argc, char** argv, options& opts, int& status) {
    bool options_end = false;
    // value_of takes the value of an option given as --name VALUE or
    // --name=VALUE.
    const auto value_of = [&](int& i, const std::string& arg, const char* name,
                              const char* value_name, std::string& value) {
        const std::string prefix = std::string(name) + "=";
        if (arg.rfind(prefix, 0) == 0) {
            value = arg.substr(prefix.size());
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            value.clear();
        }
        if (value.empty()) {
            status = usage_error(std::string(name) + " needs " + value_name);
            return false;
        }
        return true;
    };
    const auto is = [](const std::string& arg, const char* name) {
        return arg == name || arg.rfind(std::string(name) + "=", 0) == 0;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options_end || arg.empty() || arg[0] != '-') {
            opts.words.push_back(arg);
        } else if (arg == "--") {
            options_end = true;
        } else if (arg == "-h" || arg == "--help") {
            opts.help = true;
        } else if (arg == "--version") {
            opts.version = true;
        } else if (is(arg, "--library")) {
            if (!value_of(i, arg, "--library", "a PATH", opts.library)) {
                return false;
            }
        } else if (is(arg, "--from")) {
            if (!value_of(i, arg, "--from", "an OLD_LIBRARY", opts.from)) {
                return false;
            }
        } else if (is(arg, "--output")) {
            if (!value_of(i, arg, "--output", "a FILE", opts.output)) {
                return false;
            }
        } else if (is(arg, "--jobs")) {
            if (!value_of(i, arg, "--jobs", "a number N", opts.jobs)) {
                return false;
            }
        } else {
            status = usage_error("unknown option '" + arg + "' (a TEXT that starts with - " +
                                 "goes after --)");
            return false;
        }
    }
    return true;
}

bool is_command(const std::string& word) {
    return word == "seal" || word == "open" || word == "reseal";
}

// load reports a library that cannot be loaded or lacks an export.
bool load(const library_functions& lib, const std::string& path, const char* hint) {
    if (!lib.loaded()) {
        std::cerr << "corvel: cannot load the library " << path << ": " << lib.error() << hint
                  << "\n";
        return false;
    }
    if (!lib.bound()) {
        std::cerr << "corvel: " << path << " lacks zr_encrypt, zr_decrypt or FreeDLL\n";
        return false;
    }
    return true;
}

int run(int argc, char** argv, output_stream& out) {
    options opts;
    int status = exit_ok;
    if (!parse_options(argc, argv, opts, status)) {
        return status;
    }
    if (opts.help) {
        // corvel --help, or corvel COMMAND --help; nothing else.
        if (opts.version || !opts.library.empty() || !opts.from.empty() || !opts.output.empty() ||
            !opts.jobs.empty() || opts.words.size() > 1 ||
            (opts.words.size() == 1 && !is_command(opts.words[0]))) {
            return usage_error("--help takes no other arguments");
        }
        out.write(usage_text);
        return exit_ok;
    }
    if (opts.version) {
        if (!opts.words.empty()) {
            return usage_error("--version takes no command");
        }
    } else if (opts.words.empty()) {
        return usage_error("no command given");
    }
    const std::string command = opts.version ? "--version" : opts.words[0];
    const std::size_t arguments = opts.version ? 0 : opts.words.size() - 1;
    std::int32_t length = -1;
    if (command == "--version") {
        // nothing more to check
    } else if (command == "seal") {
        if (arguments > 1) {
            return usage_error("seal takes at most one TEXT");
        }
    } else if (command == "open") {
        if (arguments > 2) {
            return usage_error("open takes at most SEALED and LENGTH");
        }
        if (arguments == 2 && !parse_length(opts.words[2], length)) {
            return usage_error("LENGTH must be a number from 0 to 2147483647");
        }
    } else if (command == "reseal") {
        if (arguments > 0) {
            return usage_error("reseal reads the sealed texts from standard input, one per line");
        }
    } else {
        return usage_error("unknown command '" + command + "'");
    }
    if (!opts.from.empty() && command != "reseal") {
        return usage_error("--from belongs to reseal");
    }
    const bool line_mode = command == "reseal" || (command != "--version" && arguments == 0);
    if (!opts.output.empty() && !line_mode) {
        return usage_error("--output belongs to the line modes, which read standard input");
    }
    unsigned jobs = 1;
    if (!opts.jobs.empty()) {
        if (!line_mode) {
            return usage_error("--jobs belongs to the line modes, which read standard input");
        }
        if (!parse_jobs(opts.jobs, jobs)) {
            return usage_error("--jobs must be a number from 1 to " + std::to_string(max_jobs));
        }
    }
    // Checked before anything is read: the host would read back its own
    // output, without end.
    if (line_mode && opts.output.empty() && same_file_in_and_out()) {
        std::cerr << "corvel: standard input and standard output are the same file (to "
                     "replace a file in place, use --output FILE)\n";
        return exit_usage;
    }
    if (opts.version) {
        out.write_line(std::string("corvel ") + CORVEL_VERSION_STRING);
    }

    const std::string path = opts.library.empty() ? default_library_path() : opts.library;
    const library_functions lib(path);
    if (!load(lib, path,
              opts.library.empty() ? " (corvel looks beside itself, then by name; give the "
                                     "library's path with --library PATH)"
                                   : "")) {
        return exit_failure;
    }

    if (opts.version) {
        const library_identity id = identify_library(reinterpret_cast<const void*>(lib.zr_encrypt));
        // One fact per line: a path may hold spaces.
        out.write_line("library " + (id.path.empty() ? path : id.path));
        out.write_line("library version " +
                       (id.version.empty() ? "unknown (the file carries none)" : id.version));
        out.write_line("library sealing mode " +
                       (id.mode.empty() ? "unknown (the file carries none)" : id.mode));
        if (!id.previous_mode.empty()) {
            out.write_line("library also opens texts of a previous key, sealing mode " +
                           id.previous_mode);
        }
        return exit_ok;
    }

    // Without --from, a rotation build opens each line (with either key) and
    // seals it with its own.
    if (command == "reseal" && opts.from.empty()) {
        const library_identity id = identify_library(reinterpret_cast<const void*>(lib.zr_encrypt));
        if (id.previous_mode.empty()) {
            return usage_error("reseal needs --from OLD_LIBRARY: " + path +
                               " opens the texts of its own key only");
        }
        return run_lines(
            [&lib](const std::string& sealed, const std::string& where, std::string& text,
                   std::ostream& err) { return reseal_one(lib, lib, sealed, where, text, err); },
            opts.output, jobs, out);
    }

    if (command == "reseal") {
        // Both libraries stay loaded side by side; each keeps its own
        // symbols (RTLD_LOCAL) and its own result slot.
        const library_functions old_lib(opts.from);
        if (!load(old_lib, opts.from, "")) {
            return exit_failure;
        }
        return run_lines(
            [&old_lib, &lib](const std::string& sealed, const std::string& where, std::string& text,
                             std::ostream& err) {
                return reseal_one(old_lib, lib, sealed, where, text, err);
            },
            opts.output, jobs, out);
    }

    line_operation operation;
    if (command == "seal") {
        operation = [&lib](const std::string& text, const std::string& where, std::string& sealed,
                           std::ostream& err) { return seal_one(lib, text, where, sealed, err); };
    } else {
        operation = [&lib, length](const std::string& sealed, const std::string& where,
                                   std::string& text, std::ostream& err) {
            return open_one(lib, sealed, length, where, text, err);
        };
    }
    if (line_mode) {
        return run_lines(operation, opts.output, jobs, out);
    }
    std::string answer;
    status = operation(opts.words[1], "", answer, std::cerr);
    if (status == exit_ok) {
        out.write_line(answer);
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
    // Bytes pass through unchanged: no CR LF translation, no end at Ctrl-Z.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    output_stream out(1, "the output");
    int status = exit_failure;
    try {
        status = run(argc, argv, out);
    } catch (const std::bad_alloc&) {
        // A line longer than memory holds, say; a new file of --output is
        // removed on the way here.
        std::cerr << "corvel: out of memory\n";
    }
    // What is still buffered, and the close, can fail too.
    if (!out.failed() && out.flush()) {
#if defined(_WIN32)
        const int closed = _close(1);
#else
        const int closed = ::close(1);
#endif
        if (closed != 0 && errno != EBADF) {
            out.fail(errno);
        }
    }
    if (out.failed()) {
        out.report();
        status = exit_failure;
    }
    return status;
}
