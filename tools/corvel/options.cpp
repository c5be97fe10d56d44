#include "options.h"

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>
#include <utility>

#include "option_definitions.h"
#include "report.h"

namespace corvel::cli {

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

// check_arguments checks the command and its inputs (no input file with
// --text), and reads open's --length.
int check_arguments(const options& opts, command& cmd) {
    if (cmd.name != "--version" && !is_command(cmd.name)) {
        return usage_error("unknown command '" + cmd.name + "'");
    }
    if (cmd.name != "--version") {
        cmd.inputs.assign(opts.words.begin() + 1, opts.words.end());
    }
    if (opts.has_text && !cmd.inputs.empty()) {
        return usage_error("--text takes no input FILE ('" + cmd.inputs[0] + "' given)");
    }
    if (opts.has_length) {
        if (cmd.name != "open") {
            return usage_error("--length belongs to open");
        }
        if (!parse_length(opts.length, cmd.length)) {
            return usage_error("--length must be a number from 0 to 2147483647");
        }
    }
    if (opts.has_text && cmd.name == "--version") {
        return usage_error("--text belongs to seal, open and reseal");
    }
    cmd.line_mode = cmd.name != "--version" && !opts.has_text;
    return exit_ok;
}

// check_line_options checks the options that belong to one command or to
// the line modes, and reads --jobs.
int check_line_options(const options& opts, command& cmd) {
    if (!opts.from.empty() && cmd.name != "reseal") {
        return usage_error("--from belongs to reseal");
    }
    const char* const line_modes = " belongs to the line modes, which read input files";
    if (!opts.output.empty() && !cmd.line_mode) {
        return usage_error(std::string("--output") + line_modes);
    }
    if (!opts.jobs.empty()) {
        if (!cmd.line_mode) {
            return usage_error(std::string("--jobs") + line_modes);
        }
        if (!parse_jobs(opts.jobs, cmd.jobs)) {
            return usage_error("--jobs must be a number from 1 to " + std::to_string(max_jobs));
        }
    }
    return exit_ok;
}

// check_values: an option given with an empty value names what it needs.
int check_values(const options& opts, const CLI::App& app) {
    const std::pair<const char*, const std::string*> valued[] = {
        {"--library", &opts.library}, {"--from", &opts.from}, {"--length", &opts.length},
        {"--output", &opts.output},   {"--jobs", &opts.jobs},
    };
    for (const auto& [name, value] : valued) {
        const CLI::Option* option = app.get_option(name);
        if (option->count() > 0 && value->empty()) {
            return usage_error(std::string(name) + " needs " + option->get_type_name());
        }
    }
    return exit_ok;
}

}  // namespace

void define_options(CLI::App& app, options& opts) {
    app.set_help_flag();
    app.add_option("--library", opts.library,
                   "load this library instead of the one beside corvel (or, when\n"
                   "there is none, the one the system finds by name)")
        ->type_name("PATH");
    app.add_option("--from", opts.from, "reseal: the library that opens the lines")
        ->type_name("OLD_LIBRARY");
    app.add_option("-t,--text", opts.text,
                   "the one TEXT to seal, or sealed text to open or reseal, in\n"
                   "place of input files (one that starts with - as --text=TEXT)")
        ->type_name("TEXT");
    app.add_option("--length", opts.length,
                   "open: the length in bytes of the texts (default: the size of\n"
                   "the decoded sealed text less 16); a text of another length\n"
                   "does not open")
        ->type_name("LENGTH");
    app.add_option("-o,--output", opts.output,
                   "line modes: write to a new file beside FILE, and put it in\n"
                   "FILE's place (keeping FILE's permissions) only when every\n"
                   "line sealed or opened and was written and synced; else FILE\n"
                   "is left as it was. FILE may be an input (on Windows, which\n"
                   "replaces no open file, give a copy of it as the input)")
        ->type_name("FILE");
    app.add_option("--jobs", opts.jobs,
                   "line modes: answer the lines on N threads (1 to 256, default 1);\n"
                   "the output and the reports keep the order of the input")
        ->type_name("N");
    app.add_flag("-V,--version", opts.version,
                 "print the version of corvel, and the path, version and\n"
                 "sealing mode (gcm or siv) of the library it loads, and the\n"
                 "mode of a previous key whose texts it also opens");
    app.add_flag("-h,--help", opts.help, "print this help (alone, or after a command)");
    app.add_option("words", opts.words, "the command and its input files");
}

bool parse_options(int argc, char** argv, options& opts, int& status) {
    CLI::App app("corvel");
    define_options(app, opts);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        std::string message = error.what();
        if (message.rfind("The following argument", 0) == 0) {
            message += " (a TEXT that starts with - goes as --text=TEXT, a FILE after --)";
        }
        status = usage_error(message);
        return false;
    }
    opts.has_text = app.get_option("--text")->count() > 0;
    opts.has_length = app.get_option("--length")->count() > 0;
    status = check_values(opts, app);
    return status == exit_ok;
}

int check_help(const options& opts) {
    // corvel --help, or corvel COMMAND --help; nothing else.
    if (opts.version || !opts.library.empty() || !opts.from.empty() || !opts.output.empty() ||
        !opts.jobs.empty() || opts.has_text || opts.has_length || opts.words.size() > 1 ||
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

// The help: the usage, and the option list made from the same definitions
// as the parser, so that the two cannot differ.

namespace {

const char usage_head[] =
    "Usage:\n"
    "  corvel [OPTIONS] seal [FILE...]\n"
    "  corvel [OPTIONS] open [--length LENGTH] [FILE...]\n"
    "  corvel [OPTIONS] reseal [--from OLD_LIBRARY] [FILE...]\n"
    "  corvel [OPTIONS] seal|open|reseal -t TEXT\n"
    "  corvel [--library PATH] -V | --version\n"
    "  corvel -h | --help\n"
    "OPTIONS: --library PATH, --jobs N, -o FILE (see below).\n"
    "\n"
    "seal   prints the sealed text of each text.\n"
    "open   prints the text sealed in each sealed text.\n"
    "reseal opens each sealed text with OLD_LIBRARY (its length is the size of\n"
    "       the decoded text less 16) and seals the text again with the library\n"
    "       corvel loads: it moves stored texts to a new key or sealing mode.\n"
    "       Without --from the library that corvel loads opens them: a rotation\n"
    "       build, which also opens the texts of a previous key.\n"
    "\n"
    "Line modes: without --text, the commands read each FILE in turn (- or no\n"
    "FILE: standard input) until its end and print one line for each line read;\n"
    "that also keeps the texts off the command line. A line ends at LF, and\n"
    "a CR right before it is dropped (so CR LF line ends work); a text that must\n"
    "end in CR cannot be given as a line. A line that does not seal or open (also\n"
    "an empty line, or one that holds a zero byte) is reported on standard\n"
    "error with its file and number and answered with an empty line. An input\n"
    "and standard output cannot be the same file. On a terminal, end the input\n"
    "with Ctrl-D (on Windows Ctrl-Z, then Enter).\n"
    "\n"
    "Options:\n";

const char usage_tail[] =
    "--                end of options: what follows is an input FILE even when it\n"
    "                  starts with -\n"
    "\n"
    "Examples:\n"
    "  corvel seal -t 'attack at dawn'\n"
    "  corvel seal --text='-a text that starts with a dash'\n"
    "  corvel seal texts > sealed-texts\n"
    "  corvel open < sealed-texts\n"
    "  corvel reseal --from old/libcorvel.so.1 -o store store\n"
    "      (moves the store in place: it is replaced only when every text moved)\n"
    "\n"
    "Exit status: 0 success; 1 a sealed text that does not open, or is not\n"
    "Base64 at all, or a line that is empty or holds a zero byte; 2 a usage\n"
    "error (also an empty TEXT or SEALED, or an input and standard output the\n"
    "same file); 3 a failure: of the library (its reason is printed on standard\n"
    "error), or of opening or reading an input or writing the output, which stops\n"
    "the run; with --output, FILE is then left as it was, except when only the\n"
    "sync of its directory after the rename failed: FILE holds the new output,\n"
    "but its rename may not survive a crash.\n"
    "In the line modes the highest status of all lines is returned.\n";

// The column where the descriptions of the options start.
constexpr std::size_t description_column = 18;

// option_entry: one option's names, its value's name and its description,
// the description's lines from description_column; a long name puts it on
// the next line.
std::string option_entry(const CLI::Option& option) {
    std::string names = option.get_name(false, true);
    for (std::size_t comma = names.find(','); comma != std::string::npos;
         comma = names.find(',', comma + 2)) {
        names.insert(comma + 1, " ");
    }
    if (!option.get_type_name().empty() && option.get_expected_min() > 0) {
        names += " " + option.get_type_name();
    }
    const std::string indent(description_column, ' ');
    std::string entry = names;
    entry += names.size() + 2 <= description_column
                 ? std::string(description_column - names.size(), ' ')
                 : "\n" + indent;
    for (const char c : option.get_description()) {
        entry += c;
        if (c == '\n') {
            entry += indent;
        }
    }
    return entry + "\n";
}

}  // namespace

std::string help_text() {
    CLI::App app("corvel");
    options unused;
    define_options(app, unused);
    std::string text = usage_head;
    for (const CLI::Option* option : app.get_options()) {
        if (option->nonpositional()) {
            text += option_entry(*option);
        }
    }
    return text + usage_tail;
}

}  // namespace corvel::cli
