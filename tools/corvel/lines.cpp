/*
 * Runs a line operation over standard input or a list of files and writes one answer line for each
 * input line. run_lines picks the destination, standard output or a replacement file, and
 * each_input opens the inputs one after the other. For each input the lines go through each_line
 * on the calling thread or through each_line_in_jobs; both use answer_line for a single line and
 * end in finish_lines, which flushes the output. Statuses merge by taking the highest, so one
 * failed line marks the whole run while the lines after it are still answered.
 */
#include "lines.h"

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <string>
#include <vector>

#include "line_jobs.h"
#include "replacement.h"
#include "report.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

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
        const int line_status = answer_line(operation, line, in.label(), number, answer, std::cerr);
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

// With jobs at 0 or 1 no thread is started.
int each_line_with(const line_operation& operation, line_input& in, output_stream& out,
                   unsigned jobs) {
    return jobs > 1 ? each_line_in_jobs(operation, in, out, jobs) : each_line(operation, in, out);
}

// An input file of the line modes, open for reading; "-" is standard input,
// which is never closed.
class input_file {
public:
    explicit input_file(const std::string& name) : name_(name) {
        if (name == "-") {
            fd_ = 0;
            return;
        }
#if defined(_WIN32)
        fd_ = _open(name.c_str(), _O_RDONLY | _O_BINARY);
#else
        fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
#endif
        // Kept at once, since a later call could overwrite errno before each_input reports the
        // reason.
        error_ = fd_ < 0 ? errno : 0;
    }
    ~input_file() {
        if (fd_ > 0) {
#if defined(_WIN32)
            _close(fd_);
#else
            ::close(fd_);
#endif
        }
    }
    input_file(const input_file&) = delete;
    input_file& operator=(const input_file&) = delete;

    bool is_standard_input() const {
        // Decided by the name alone: "-" is standard input, while "./-" opens a file of that name.
        return name_ == "-";
    }
    int fd() const {
        return fd_;
    }
    int error() const {
        return error_;
    }

private:
    std::string name_;
    int fd_ = -1;
    int error_ = 0;
};

// What the lines of all inputs gave: the highest status, and whether a
// failed open, read or write stopped them.
struct lines_outcome {
    int status = exit_ok;
    bool stopped = false;
};

// each_input answers the lines of each input in turn. to_standard_output:
// out is standard output, which no input may be.
lines_outcome each_input(const line_operation& operation, const std::vector<std::string>& names,
                         output_stream& out, unsigned jobs, bool to_standard_output) {
    lines_outcome outcome;
    for (const std::string& name : names) {
        // Declared before the line_input that reads its descriptor, so it is destroyed after it;
        // each file is closed before the next one opens.
        const input_file file(name);
        if (file.fd() < 0) {
            std::cerr << "corvel: cannot open " << name << ": " << system_reason(file.error())
                      << "\n";
            // Answers of earlier inputs may already be in out. stopped tells run_lines that the
            // cause was not a line that failed.
            return {exit_failure, true};
        }
        // Tested before the first read, because answers added to the file being read would come
        // back as new lines. Standard input is left out here: main makes that test before it loads
        // the library.
        if (!file.is_standard_input() && to_standard_output && same_file_as_output(file.fd())) {
            std::cerr << "corvel: " << name
                      << " and standard output are the same file (to "
                         "replace a file in place, use --output FILE)\n";
            return {exit_usage, true};
        }
        if (file.is_standard_input()) {
            hint_on_terminal();
        }
        line_input in(file.fd(), file.is_standard_input() ? "the input" : name,
                      file.is_standard_input() ? "" : name + ": ");
        const int status = each_line_with(operation, in, out, jobs);
        outcome.status = status > outcome.status ? status : outcome.status;
        // Lines that merely failed do not end the loop; only a broken input or output does, and
        // finish_lines has reported it by then.
        if (in.failed() || out.failed()) {
            outcome.stopped = true;
            return outcome;
        }
    }
    return outcome;
}

}  // namespace

int answer_line(const line_operation& operation, std::string& line, const std::string& label,
                unsigned long number, std::string& answer, std::ostream& err) {
    answer.clear();
    // Drops the CR of a CR LF line end, one at most. It comes before the empty test, so a line
    // holding only a CR counts as empty.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    const std::string where = label + "line " + std::to_string(number) + ": ";
    if (line.empty()) {
        err << "corvel: " << where << "the line is empty\n";
        return exit_not_opened;
    }
    if (line.find('\0') != std::string::npos) {
        err << "corvel: " << where << "the line holds a zero byte\n";
        return exit_not_opened;
    }
    const int status = operation(line, where, answer, err);
    // Whatever a failed operation left in answer must not reach the output.
    if (status != exit_ok) {
        answer.clear();
    }
    return status;
}

// finish_lines: the status of a line mode once the lines stopped, by their
// end or by a failed read or write.
int finish_lines(int status, line_input& in, output_stream& out) {
    // An output failure takes precedence over an input failure. After a failed read nothing is
    // flushed here, and the read error is the one reported.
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

bool reads_standard_input(const std::vector<std::string>& inputs) {
    return inputs.empty() || std::find(inputs.begin(), inputs.end(), "-") != inputs.end();
}

int run_lines(const line_operation& operation, const std::vector<std::string>& inputs,
              const std::string& file, unsigned jobs, output_stream& stdout_stream) {
    const std::vector<std::string> names = inputs.empty() ? std::vector<std::string>{"-"} : inputs;
    if (file.empty()) {
        // Only this path asks for the same-file test: with --output the answers go to a temporary
        // file, so an input may be the very file that is replaced.
        return each_input(operation, names, stdout_stream, jobs, true).status;
    }
    replacement r;
    const int opened = open_replacement(file, r);
    if (opened != exit_ok) {
        return opened;
    }
    output_stream out(r.fd, "the output " + r.temporary);
    const lines_outcome outcome = each_input(operation, names, out, jobs, false);
    // A single failed line is enough to discard the new file, even if all the others were
    // answered.
    if (outcome.status != exit_ok) {
        r.discard();
        std::cerr << "corvel: " << file << " is left as it was"
                  << (outcome.stopped ? "" : ": not every line sealed or opened") << "\n";
        return outcome.status;
    }
    // Every byte has left the buffer of out by now: names holds at least one input, and an exit_ok
    // from finish_lines means its flush succeeded.
    const commit_outcome committed = commit_replacement(r);
    // Tested before error, which is printed in both cases: the other order would claim the old
    // file is still there after the rename took place.
    if (committed.replaced) {
        std::cerr << "corvel: " << committed.error << "; " << file
                  << " holds the new output, but its rename may not survive a crash\n";
        return exit_failure;
    }
    if (!committed.error.empty()) {
        std::cerr << "corvel: " << committed.error << "; " << file << " is left as it was\n";
        return exit_failure;
    }
    return exit_ok;
}

}  // namespace corvel::cli
