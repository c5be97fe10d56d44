// The host's command line: its options, defined once with CLI11 for the
// parser and the help, and the command they make once checked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvel::cli {

// The most threads --jobs starts.
constexpr unsigned max_jobs = 256;

struct options {
    std::string library;
    std::string from;    // reseal: the library that opens
    std::string text;    // -t/--text: the one text, in place of the input files
    std::string length;  // open: the length of the texts, as given
    std::string output;  // line modes: the file that the output replaces
    std::string jobs;    // line modes: the threads that answer lines, as given
    bool has_text = false;
    bool has_length = false;
    bool help = false;
    bool version = false;
    std::vector<std::string> words;  // the command and its input files
};

// parse_options reads argv into opts; on a usage error it reports it, sets
// status and returns false.
bool parse_options(int argc, char** argv, options& opts, int& status);

// help_text: the usage, its option list made from the parser's definitions.
std::string help_text();

// A checked command line: what to run, with its numbers read.
struct command {
    std::string name;                 // seal, open, reseal or --version
    bool line_mode = false;           // the texts come from the inputs, one a line
    std::vector<std::string> inputs;  // the input files, "-" standard input; none: standard input
    std::int32_t length = -1;         // open: LENGTH, or -1 for the length the text carries
    unsigned jobs = 1;
};

// check_command checks opts (a --help alone is no command: the caller
// prints the usage) and fills cmd; else it reports the usage error and
// returns its status.
int check_command(const options& opts, command& cmd);

// check_help: --help is given alone or after a command.
int check_help(const options& opts);

}  // namespace corvel::cli
