// The line modes: each line of the input answered with one line of output,
// in the input's order.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "stream.h"

namespace corvel::cli {

// A line operation turns one line (a text or a sealed text) into its answer
// in out, and returns the line's status; on failure it reports on err,
// prefixed by where ("line N: "). With --jobs it is called on several
// threads at once.
using line_operation = std::function<int(const std::string& line, const std::string& where,
                                         std::string& out, std::ostream& err)>;

// answer_line: the answer to one input line, without its line end, and its
// status; its reports start with label (the input's "FILE: ", or empty) and
// its number. An empty line or one with a zero byte is no text at all: it is
// answered with an empty line, never passed on cut short.
int answer_line(const line_operation& operation, std::string& line, const std::string& label,
                unsigned long number, std::string& answer, std::ostream& err);

// finish_lines: the status of a line mode once the lines stopped, by their
// end or by a failed read or write.
int finish_lines(int status, line_input& in, output_stream& out);

// reads_standard_input: the inputs (none, or "-") include standard input.
bool reads_standard_input(const std::vector<std::string>& inputs);

// run_lines runs a line mode from the inputs in turn (none: standard input)
// to standard output, or with --output to a new file that replaces FILE only
// when every line was answered and written.
int run_lines(const line_operation& operation, const std::vector<std::string>& inputs,
              const std::string& file, unsigned jobs, output_stream& stdout_stream);

}  // namespace corvel::cli
