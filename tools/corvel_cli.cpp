// corvel: a command-line host for the corvel library. It loads the library at
// run time by name, as any host does, and keeps to its calling protocol:
// every result is copied out and FreeDLL is called after every call.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "encoding/base64.h"
#include "library_binding.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// Exit statuses; in the stdin modes the highest status of all lines.
constexpr int exit_ok = 0;
constexpr int exit_not_opened = 1;
constexpr int exit_usage = 2;
constexpr int exit_failure = 3;

constexpr std::size_t tag_size = 16;

const char usage_text[] =
    "Usage:\n"
    "  corvel [--library PATH] seal [TEXT]\n"
    "  corvel [--library PATH] open [SEALED [LENGTH]]\n"
    "  corvel --help\n"
    "\n"
    "seal  prints the sealed text of TEXT. Without TEXT it seals each line of\n"
    "      standard input and prints one sealed text per line; that also keeps\n"
    "      the text off the command line.\n"
    "open  prints the text sealed in SEALED, whose length is LENGTH bytes\n"
    "      (default: the size of the decoded SEALED less 16). Without SEALED it\n"
    "      opens each line of standard input and prints one text per line.\n"
    "\n"
    "--library PATH  load this library instead of the one beside corvel (or, when\n"
    "                there is none, the one the system finds by name)\n"
    "--              end of options (for a TEXT that starts with --)\n"
    "\n"
    "Exit status: 0 success, 1 a sealed text that does not open, 2 a usage\n"
    "error, 3 a failure (the library's reason is in AgentLog.log in the\n"
    "current directory). In the line modes a line that fails prints an empty\n"
    "line, and the highest status of all lines is returned.\n";

using library_functions = corvel::library_binding;

struct options {
    std::string library;
    bool help = false;
    std::vector<std::string> words;  // the command and its arguments
};

int usage_error(const std::string& message) {
    std::cerr << "corvel: " << message << " (see corvel --help)\n";
    return exit_usage;
}

// The library that lies beside the executable.
std::string default_library_path() {
#if defined(_WIN32)
    const char* name = "corvel.dll";
    std::string path(32768, '\0');
    const DWORD size = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (size == 0 || size >= path.size()) {
        return name;
    }
    path.resize(size);
    const auto slash = path.find_last_of("\\/");
#else
    const char* name = "libcorvel.so.1";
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
    const char* result = lib.zr_encrypt(text.c_str());
    const bool failed = result == nullptr;
    if (!failed) {
        out = result;
    }
    lib.free_dll();
    if (failed) {
        std::cerr << "corvel: " << where << "sealing failed; see AgentLog.log\n";
        return exit_failure;
    }
    return exit_ok;
}

// open_one opens sealed, whose text is length bytes long, into out.
int open_one(const library_functions& lib, const std::string& sealed, std::int32_t length,
             const std::string& where, std::string& out) {
    const char* result = lib.zr_decrypt(sealed.c_str(), length);
    const bool failed = result == nullptr;
    if (!failed) {
        out = result;
    }
    lib.free_dll();
    if (failed) {
        std::cerr << "corvel: " << where << "opening failed; see AgentLog.log\n";
        return exit_failure;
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
        } else if (arg == "--library") {
            if (i + 1 == argc) {
                status = usage_error("--library needs a PATH");
                return false;
            }
            opts.library = argv[++i];
        } else if (arg.rfind("--library=", 0) == 0) {
            opts.library = arg.substr(10);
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
    if (opts.words.empty()) {
        return usage_error("no command given");
    }
    const std::string& command = opts.words[0];
    const std::size_t arguments = opts.words.size() - 1;
    std::int32_t length = -1;
    if (command == "seal") {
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
    } else {
        return usage_error("unknown command '" + command + "'");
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
