// corvel: a command-line host for the corvel library. It loads the library at
// run time by name, as any host does, and calls its buffer interface, which
// lets the line modes answer lines on several threads (--jobs). A library
// without it (an older build, given to reseal --from) is called through its
// result slot, one call at a time, FreeDLL after every call.
#include <cerrno>
#include <iostream>
#include <new>
#include <string>

#include "corvel_version.h"
#include "library.h"
#include "lines.h"
#include "operations.h"
#include "options.h"
#include "report.h"
#include "stream.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace corvel::cli {
namespace {

// print_version prints the loaded library's path, version and sealing
// modes, one fact a line: a path may hold spaces.
int print_version(const library_functions& lib, const std::string& path, output_stream& out) {
    const library_identity id = identify_library(reinterpret_cast<const void*>(lib.zr_encrypt));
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

// run_operation answers the text of --text, or each line of the inputs.
int run_operation(const line_operation& operation, const options& opts, const command& cmd,
                  output_stream& out) {
    if (cmd.line_mode) {
        return run_lines(operation, cmd.inputs, opts.output, cmd.jobs, out);
    }
    std::string answer;
    const int status = operation(opts.text, "", answer, std::cerr);
    if (status == exit_ok) {
        out.write_line(answer);
    }
    return status;
}

// run_reseal opens each text with the library of --from and seals it with
// lib; without --from, lib is a rotation build that opens each text (with
// either key) and seals it with its own.
int run_reseal(const library_functions& lib, const std::string& path, const options& opts,
               const command& cmd, output_stream& out) {
    if (opts.from.empty()) {
        const library_identity id = identify_library(reinterpret_cast<const void*>(lib.zr_encrypt));
        if (id.previous_mode.empty()) {
            return usage_error("reseal needs --from OLD_LIBRARY: " + path +
                               " opens the texts of its own key only");
        }
        return run_operation(
            [&lib](const std::string& sealed, const std::string& where, std::string& text,
                   std::ostream& err) { return reseal_one(lib, lib, sealed, where, text, err); },
            opts, cmd, out);
    }
    // Both libraries stay loaded side by side; each keeps its own symbols
    // (RTLD_LOCAL) and its own result slot.
    const library_functions old_lib(opts.from);
    if (!load(old_lib, opts.from, "")) {
        return exit_failure;
    }
    return run_operation(
        [&old_lib, &lib](const std::string& sealed, const std::string& where, std::string& text,
                         std::ostream& err) {
            return reseal_one(old_lib, lib, sealed, where, text, err);
        },
        opts, cmd, out);
}

// run_seal_or_open seals or opens the text of --text, or each line of the
// inputs.
int run_seal_or_open(const library_functions& lib, const options& opts, const command& cmd,
                     output_stream& out) {
    if (cmd.name == "seal") {
        return run_operation(
            [&lib](const std::string& text, const std::string& where, std::string& sealed,
                   std::ostream& err) { return seal_one(lib, text, where, sealed, err); },
            opts, cmd, out);
    }
    return run_operation(
        [&lib, length = cmd.length](const std::string& sealed, const std::string& where,
                                    std::string& text, std::ostream& err) {
            return open_one(lib, sealed, length, where, text, err);
        },
        opts, cmd, out);
}

int run(int argc, char** argv, output_stream& out) {
    options opts;
    int status = exit_ok;
    if (!parse_options(argc, argv, opts, status)) {
        return status;
    }
    if (opts.help) {
        status = check_help(opts);
        if (status == exit_ok) {
            out.write(help_text());
        }
        return status;
    }
    command cmd;
    status = check_command(opts, cmd);
    if (status != exit_ok) {
        return status;
    }
    // Checked before anything is read: the host would read back its own
    // output, without end.
    if (cmd.line_mode && opts.output.empty() && reads_standard_input(cmd.inputs) &&
        same_file_as_output(0)) {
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
        return print_version(lib, path, out);
    }
    if (cmd.name == "reseal") {
        return run_reseal(lib, path, opts, cmd, out);
    }
    return run_seal_or_open(lib, opts, cmd, out);
}

}  // namespace
}  // namespace corvel::cli

int main(int argc, char** argv) {
#if defined(_WIN32)
    // Bytes pass through unchanged: no CR LF translation, no end at Ctrl-Z.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    corvel::cli::output_stream out(1, "the output");
    int status = corvel::cli::exit_failure;
    try {
        status = corvel::cli::run(argc, argv, out);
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
        status = corvel::cli::exit_failure;
    }
    return status;
}
