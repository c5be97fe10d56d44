// corvel: a command-line host for the corvel library. It loads the library at
// run time by name, as any host does, and keeps to its calling protocol:
// every result is copied out and FreeDLL is called after every call.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "cipher/mode_note.h"
#include "corvel_version.h"
#include "encoding/base64.h"
#include "library_binding.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#endif

namespace {

namespace fs = std::filesystem;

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

// The library's diagnostic log, in the current directory.
const char* const log_name = "AgentLog.log";

const char usage_text[] =
    "Usage:\n"
    "  corvel [--library PATH] seal [TEXT]\n"
    "  corvel [--library PATH] open [SEALED [LENGTH]]\n"
    "  corvel [--library PATH] reseal [--from OLD_LIBRARY]\n"
    "  corvel [--library PATH] --version\n"
    "  corvel --help\n"
    "\n"
    "seal  prints the sealed text of TEXT. Without TEXT it seals each line of\n"
    "      standard input and prints one sealed text per line; that also keeps\n"
    "      the text off the command line.\n"
    "open  prints the text sealed in SEALED, whose length is LENGTH bytes\n"
    "      (default: the size of the decoded SEALED less 16). Without SEALED it\n"
    "      opens each line of standard input and prints one text per line.\n"
    "reseal opens each line of standard input with OLD_LIBRARY (its length is\n"
    "      the size of the decoded line less 16), seals the text with the library\n"
    "      corvel loads, and prints one sealed text per line: it moves stored\n"
    "      texts to a new key or sealing mode. Without --from the library that\n"
    "      corvel loads opens them: a rotation build, which also opens the texts\n"
    "      of a previous key.\n"
    "In the line modes a line ends at LF, and a CR right before it is dropped\n"
    "(so CR LF line ends work); a text that must end in CR cannot be given as a\n"
    "line.\n"
    "\n"
    "--library PATH  load this library instead of the one beside corvel (or, when\n"
    "                there is none, the one the system finds by name)\n"
    "--version       print the version of corvel, and the path, version and\n"
    "                sealing mode (gcm or siv) of the library it loads, and the\n"
    "                mode of a previous key whose texts it also opens\n"
    "--              end of options (for a TEXT that starts with --)\n"
    "\n"
    "Exit status: 0 success; 1 a sealed text that does not open, or is not\n"
    "Base64 at all; 2 a usage error (also an empty TEXT or SEALED); 3 a failure\n"
    "of the library: its reason, logged in AgentLog.log in the current\n"
    "directory, is repeated on standard error. In the line modes a line that\n"
    "fails prints an empty line, and the highest status of all lines is\n"
    "returned.\n";

using library_functions = corvel::library_binding;

struct options {
    std::string library;
    std::string from;  // reseal: the library that opens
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

// log_size is the size of the log before a call, so that a line the library
// appends during the call can be read back afterwards: 0 when there is no
// log, -1 when it is anything but a regular file (a link or a FIFO is never
// opened here).
std::intmax_t log_size() {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(log_name, error);
    if (status.type() == fs::file_type::not_found) {
        return 0;
    }
    if (error || status.type() != fs::file_type::regular) {
        return -1;
    }
    const auto size = fs::file_size(log_name, error);
    return error ? -1 : static_cast<std::intmax_t>(size);
}

// read_log reads bytes start to end of the log. On POSIX systems it opens
// without following a link and without waiting for a writer, and reads only
// a regular file, so a working directory that holds a link or a FIFO by the
// log's name can neither redirect nor stall the host.
std::string read_log(std::intmax_t start, std::intmax_t end) {
    std::string data(static_cast<std::size_t>(end - start), '\0');
#if defined(_WIN32)
    std::ifstream in(log_name, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(start));
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    data.resize(static_cast<std::size_t>(in.gcount()));
#else
    const int fd = ::open(log_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return "";
    }
    struct stat st {};
    ssize_t n = -1;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        n = pread(fd, data.data(), data.size(), static_cast<off_t>(start));
    }
    ::close(fd);
    data.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
#endif
    return data;
}

// logged_message returns the message of the last line that the library
// appended to the log since it had size before, without its time stamp; ""
// when it appended none.
std::string logged_message(std::intmax_t before) {
    const std::intmax_t after = before < 0 ? -1 : log_size();
    if (after <= before) {
        return "";
    }
    // A log line is short: the last 4 KiB of what was appended hold it.
    const std::intmax_t start = after - before > 4096 ? after - 4096 : before;
    std::string tail = read_log(start, after);
    while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r')) {
        tail.pop_back();
    }
    const auto line_start = tail.find_last_of('\n');
    std::string line = line_start == std::string::npos ? tail : tail.substr(line_start + 1);
    const auto separator = line.find("] - ");
    return separator == std::string::npos ? line : line.substr(separator + 4);
}

// report_failure tells why a call returned null: the message the library
// logged meanwhile, if it did.
int report_failure(const std::string& where, const char* what, std::intmax_t log_before) {
    const std::string message = logged_message(log_before);
    if (message.empty()) {
        std::cerr << "corvel: " << where << what << " failed; see " << log_name << "\n";
    } else {
        std::cerr << "corvel: " << where << what << " failed: " << message << " (logged in "
                  << log_name << ")\n";
    }
    return exit_failure;
}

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

// default_length: the size of the envelope that the library's decoder makes
// of sealed, less the tag; 0 when that leaves nothing.
std::int32_t default_length(const std::string& sealed) {
    const std::size_t decoded = corvel::base64_decode(sealed).size();
    if (decoded <= tag_size) {
        return 0;
    }
    const std::size_t length = decoded - tag_size;
    return length > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(length);
}

// seal_one seals text into out. On failure it writes one line to stderr
// (prefixed by where, if any) and returns the exit status.
int seal_one(const library_functions& lib, const std::string& text, const std::string& where,
             std::string& out) {
    if (text.empty()) {
        std::cerr << "corvel: " << where << "an empty text cannot be sealed\n";
        return exit_usage;
    }
    if (text.find('\0') != std::string::npos) {
        std::cerr << "corvel: " << where << "a text cannot hold a zero byte\n";
        return exit_usage;
    }
    const std::intmax_t log_before = log_size();
    const char* result = lib.zr_encrypt(text.c_str());
    const bool failed = result == nullptr;
    if (!failed) {
        out = result;
    }
    lib.free_dll();
    if (failed) {
        return report_failure(where, "sealing", log_before);
    }
    return exit_ok;
}

// open_one opens sealed, whose text is length bytes long, into out.
int open_one(const library_functions& lib, const std::string& sealed, std::int32_t length,
             const std::string& where, std::string& out) {
    if (sealed.empty()) {
        std::cerr << "corvel: " << where << "an empty sealed text cannot be opened\n";
        return exit_usage;
    }
    // The library's decoder reads up to the first character outside the
    // alphabet; a text with nothing before it is not a sealed text at all.
    if (corvel::base64_decode(sealed).empty()) {
        std::cerr << "corvel: " << where << "the sealed text is not Base64\n";
        return exit_not_opened;
    }
    const std::intmax_t log_before = log_size();
    const char* result = lib.zr_decrypt(sealed.c_str(), length);
    const bool failed = result == nullptr;
    if (!failed) {
        out = result;
    }
    lib.free_dll();
    if (failed) {
        return report_failure(where, "opening", log_before);
    }
    // A text sealed by corvel is never empty, so an empty text is one that
    // did not open.
    if (out.empty()) {
        std::cerr << "corvel: " << where
                  << "the sealed text does not open (changed, wrong length, or sealed by another "
                     "build)\n";
        return exit_not_opened;
    }
    return exit_ok;
}

// reseal_one opens sealed with the old library and seals its text with the
// new one into out.
int reseal_one(const library_functions& old_lib, const library_functions& lib,
               const std::string& sealed, const std::string& where, std::string& out) {
    const std::int32_t length = default_length(sealed);
    std::string text;
    const int opened = open_one(old_lib, sealed, length, where, text);
    if (opened != exit_ok) {
        return opened;
    }
    // The text ends at its first zero byte: one that holds one cannot be
    // sealed again whole.
    if (text.size() != static_cast<std::size_t>(length)) {
        std::cerr << "corvel: " << where
                  << "the opened text holds a zero byte, which a sealed text cannot carry\n";
        return exit_failure;
    }
    return seal_one(lib, text, where, out);
}

void print_line(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

// each_line runs one operation over every line of standard input and prints
// one line for each; a line that fails prints an empty line.
template <typename Operation>
int each_line(Operation operation) {
    int status = exit_ok;
    std::string line;
    for (unsigned long number = 1; std::getline(std::cin, line); ++number) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::string out;
        const int line_status = operation(line, "line " + std::to_string(number) + ": ", out);
        print_line(line_status == exit_ok ? out : std::string());
        status = line_status > status ? line_status : status;
    }
    return status;
}

// once_or_each_line runs the operation on the command's first argument and
// prints its result, or, without arguments, on every line of standard input.
template <typename Operation>
int once_or_each_line(Operation operation, std::size_t arguments,
                      const std::vector<std::string>& words) {
    if (arguments == 0) {
        return each_line(operation);
    }
    std::string out;
    const int status = operation(words[1], "", out);
    if (status == exit_ok) {
        print_line(out);
    }
    return status;
}

bool parse_options(int argc, char** argv, options& opts, int& status) {
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options_end || arg.rfind("--", 0) != 0) {
            if (!options_end && arg == "-h") {
                opts.help = true;
            } else {
                opts.words.push_back(arg);
            }
        } else if (arg == "--") {
            options_end = true;
        } else if (arg == "--help") {
            opts.help = true;
        } else if (arg == "--version") {
            opts.version = true;
        } else if (arg == "--library") {
            if (i + 1 == argc) {
                status = usage_error("--library needs a PATH");
                return false;
            }
            opts.library = argv[++i];
        } else if (arg.rfind("--library=", 0) == 0) {
            opts.library = arg.substr(10);
        } else if (arg == "--from") {
            if (i + 1 == argc) {
                status = usage_error("--from needs an OLD_LIBRARY");
                return false;
            }
            opts.from = argv[++i];
        } else if (arg.rfind("--from=", 0) == 0) {
            opts.from = arg.substr(7);
        } else {
            status = usage_error("unknown option '" + arg + "'");
            return false;
        }
    }
    return true;
}

int run(int argc, char** argv) {
    options opts;
    int status = exit_ok;
    if (!parse_options(argc, argv, opts, status)) {
        return status;
    }
    if (opts.help) {
        std::cout << usage_text;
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
    if (opts.version) {
        std::cout << "corvel " << CORVEL_VERSION_STRING << "\n";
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

    const std::string path = opts.library.empty() ? default_library_path() : opts.library;
    const library_functions lib(path);
    if (!lib.loaded()) {
        std::cerr << "corvel: cannot load the library " << path << ": " << lib.error() << "\n";
        return exit_failure;
    }
    if (!lib.bound()) {
        std::cerr << "corvel: " << path << " lacks zr_encrypt, zr_decrypt or FreeDLL\n";
        return exit_failure;
    }

    if (opts.version) {
        const library_identity id = identify_library(reinterpret_cast<const void*>(lib.zr_encrypt));
        // One fact per line: a path may hold spaces.
        std::cout << "library " << (id.path.empty() ? path : id.path) << "\n"
                  << "library version "
                  << (id.version.empty() ? "unknown (the file carries none)" : id.version) << "\n"
                  << "library sealing mode "
                  << (id.mode.empty() ? "unknown (the file carries none)" : id.mode) << "\n";
        if (!id.previous_mode.empty()) {
            std::cout << "library also opens texts of a previous key, sealing mode "
                      << id.previous_mode << "\n";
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
        return each_line(
            [&lib](const std::string& sealed, const std::string& where, std::string& out) {
                return reseal_one(lib, lib, sealed, where, out);
            });
    }

    if (command == "reseal") {
        // Both libraries stay loaded side by side; each keeps its own
        // symbols (RTLD_LOCAL) and its own result slot.
        const library_functions old_lib(opts.from);
        if (!old_lib.loaded()) {
            std::cerr << "corvel: cannot load the library " << opts.from << ": " << old_lib.error()
                      << "\n";
            return exit_failure;
        }
        if (!old_lib.bound()) {
            std::cerr << "corvel: " << opts.from << " lacks zr_encrypt, zr_decrypt or FreeDLL\n";
            return exit_failure;
        }
        return each_line([&old_lib, &lib](const std::string& sealed, const std::string& where,
                                          std::string& out) {
            return reseal_one(old_lib, lib, sealed, where, out);
        });
    }

    if (command == "seal") {
        const auto seal = [&lib](const std::string& text, const std::string& where,
                                 std::string& out) { return seal_one(lib, text, where, out); };
        return once_or_each_line(seal, arguments, opts.words);
    }
    const auto open = [&lib, length](const std::string& sealed, const std::string& where,
                                     std::string& out) {
        return open_one(lib, sealed, length >= 0 ? length : default_length(sealed), where, out);
    };
    return once_or_each_line(open, arguments, opts.words);
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
    // Bytes pass through unchanged: no CR LF translation, no end at Ctrl-Z.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    const int status = run(argc, argv);
    if (std::fflush(stdout) != 0) {
        std::cerr << "corvel: cannot write the output\n";
        return exit_failure;
    }
    return status;
}
