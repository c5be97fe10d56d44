#include "options.h"

#include <cstdint>
#include <string>

#include "report.h"

namespace corvel::cli {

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
    "error), or of reading the input or writing the output, which stops the run;\n"
    "with --output, FILE is then left as it was, except when only the sync of its\n"
    "directory after the rename failed: FILE holds the new output, but its\n"
    "rename may not survive a crash.\n"
    "In the line modes the highest status of all lines is returned.\n";

namespace {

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

bool is_command(const std::string& word) {
    return word == "seal" || word == "open" || word == "reseal";
}

// check_arguments checks the number of the command's arguments, and reads
// open's LENGTH.
int check_arguments(const options& opts, command& cmd) {
    const std::size_t arguments = cmd.name == "--version" ? 0 : opts.words.size() - 1;
    if (cmd.name == "--version") {
        // nothing more to check
    } else if (cmd.name == "seal") {
        if (arguments > 1) {
            return usage_error("seal takes at most one TEXT");
        }
    } else if (cmd.name == "open") {
        if (arguments > 2) {
            return usage_error("open takes at most SEALED and LENGTH");
        }
        if (arguments == 2 && !parse_length(opts.words[2], cmd.length)) {
            return usage_error("LENGTH must be a number from 0 to 2147483647");
        }
    } else if (cmd.name == "reseal") {
        if (arguments > 0) {
            return usage_error("reseal reads the sealed texts from standard input, one per line");
        }
    } else {
        return usage_error("unknown command '" + cmd.name + "'");
    }
    cmd.line_mode = cmd.name == "reseal" || (cmd.name != "--version" && arguments == 0);
    return exit_ok;
}

// check_line_options checks the options that belong to one command or to
// the line modes, and reads --jobs.
int check_line_options(const options& opts, command& cmd) {
    if (!opts.from.empty() && cmd.name != "reseal") {
        return usage_error("--from belongs to reseal");
    }
    if (!opts.output.empty() && !cmd.line_mode) {
        return usage_error("--output belongs to the line modes, which read standard input");
    }
    if (!opts.jobs.empty()) {
        if (!cmd.line_mode) {
            return usage_error("--jobs belongs to the line modes, which read standard input");
        }
        if (!parse_jobs(opts.jobs, cmd.jobs)) {
            return usage_error("--jobs must be a number from 1 to " + std::to_string(max_jobs));
        }
    }
    return exit_ok;
}

}  // namespace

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

int check_help(const options& opts) {
    // corvel --help, or corvel COMMAND --help; nothing else.
    if (opts.version || !opts.library.empty() || !opts.from.empty() || !opts.output.empty() ||
        !opts.jobs.empty() || opts.words.size() > 1 ||
        (opts.words.size() == 1 && !is_command(opts.words[0]))) {
        return usage_error("--help takes no other arguments");
    }
    return exit_ok;
}

int check_command(const options& opts, command& cmd) {
    if (opts.version) {
        if (!opts.words.empty()) {
            return usage_error("--version takes no command");
        }
    } else if (opts.words.empty()) {
        return usage_error("no command given");
    }
    cmd.name = opts.version ? "--version" : opts.words[0];
    const int status = check_arguments(opts, cmd);
    return status != exit_ok ? status : check_line_options(opts, cmd);
}

}  // namespace corvel::cli
