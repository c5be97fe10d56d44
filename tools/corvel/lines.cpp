#include "lines.h"

#include <iostream>
#include <string>

#include "line_jobs.h"
#include "replacement.h"
#include "report.h"

namespace corvel::cli {

namespace {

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

// hint_on_terminal: on a terminal, a user who sees nothing happen learns why.
void hint_on_terminal() {
    if (input_is_terminal()) {
#if defined(_WIN32)
        std::cerr << "corvel: reading lines until the end of input (Ctrl-Z, then Enter)\n";
#else
        std::cerr << "corvel: reading lines until the end of input (Ctrl-D)\n";
#endif
    }
}

int each_line_with(const line_operation& operation, line_input& in, output_stream& out,
                   unsigned jobs) {
    return jobs > 1 ? each_line_in_jobs(operation, in, out, jobs) : each_line(operation, in, out);
}

}  // namespace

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

int run_lines(const line_operation& operation, const std::string& file, unsigned jobs,
              output_stream& stdout_stream) {
    line_input in(0);
    if (file.empty()) {
        hint_on_terminal();
        return each_line_with(operation, in, stdout_stream, jobs);
    }
    replacement r;
    const int opened = open_replacement(file, r);
    if (opened != exit_ok) {
        return opened;
    }
    hint_on_terminal();
    output_stream out(r.fd, "the output " + r.temporary);
    const int status = each_line_with(operation, in, out, jobs);
    if (status != exit_ok) {
        r.discard();
        std::cerr << "corvel: " << file << " is left as it was"
                  << (out.failed() || in.failed() ? "" : ": not every line sealed or opened")
                  << "\n";
        return status;
    }
    const commit_outcome outcome = commit_replacement(r);
    if (outcome.replaced) {
        std::cerr << "corvel: " << outcome.error << "; " << file
                  << " holds the new output, but its rename may not survive a crash\n";
        return exit_failure;
    }
    if (!outcome.error.empty()) {
        std::cerr << "corvel: " << outcome.error << "; " << file << " is left as it was\n";
        return exit_failure;
    }
    return exit_ok;
}

}  // namespace corvel::cli
