/*
 * Composes the help from a fixed head, one entry for each named option and a fixed tail. The
 * entries are read back from a CLI::App that define_options fills, so their names and descriptions
 * need no second copy here. The app parses nothing; it serves as a list to walk.
 */
#include <string>

#include "option_definitions.h"
#include "options.h"

namespace corvel::cli {

namespace {

// Ends with the "Options:" heading because help_text appends the generated entries directly after
// it.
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

// Opens with one more entry, for "--", laid out by hand to continue the generated list. Its
// description has to start at description_column too, so a change of that constant needs a change
// here.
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
    // The second argument asks for all names of the option, joined by bare commas, as in
    // "-o,--output".
    std::string names = option.get_name(false, true);
    // The search resumes two past the comma, beyond the inserted space. In "-o,--output" the comma
    // is at 2, the space goes in at 3 and the search goes on from 4.
    for (std::size_t comma = names.find(','); comma != std::string::npos;
         comma = names.find(',', comma + 2)) {
        names.insert(comma + 1, " ");
    }
    // An option that can stand without a value, such as a flag, shows no value name even if it has
    // a type name.
    if (!option.get_type_name().empty() && option.get_expected_min() > 0) {
        names += " " + option.get_type_name();
    }
    const std::string indent(description_column, ' ');
    std::string entry = names;
    // At least two spaces separate names and description. Names of 16 characters still fit, with
    // two spaces up to column 18; at 17 the description moves to the next line, indented by 18.
    entry += names.size() + 2 <= description_column
                 ? std::string(description_column - names.size(), ' ')
                 : "\n" + indent;
    for (const char c : option.get_description()) {
        entry += c;
        if (c == '\n') {
            // Indents the continuation lines of a description to the column of its first line.
            entry += indent;
        }
    }
    return entry + "\n";
}

}  // namespace

std::string help_text() {
    CLI::App app("corvel");
    // Gives define_options an object to work with; its values are not read here.
    options unused;
    define_options(app, unused);
    std::string text = usage_head;
    for (const CLI::Option* option : app.get_options()) {
        // Purely positional arguments are left out of the list; the usage lines in the head show
        // them.
        if (option->nonpositional()) {
            text += option_entry(*option);
        }
    }
    return text + usage_tail;
}

}  // namespace corvel::cli
