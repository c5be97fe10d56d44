// Reading the input and writing the output, every call checked.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvel::cli {

// write_all writes all n bytes to fd, or returns the errno of the write that
// failed.
int write_all(int fd, const char* data, std::size_t n);

// output_stream buffers what the host prints and writes it with checked
// writes. After the first failure it writes nothing more, and failed() and
// error() say so; the run stops then.
class output_stream {
public:
    output_stream(int fd, std::string name);

    bool write(std::string_view text);
    bool write_line(std::string_view text) { return write(text) && write("\n"); }
    bool flush();
    void fail(int error) { error_ = error_ != 0 ? error_ : error; }
    bool failed() const { return error_ != 0; }
    // report tells, once, why the output failed: its name and the system's
    // reason.
    void report();

private:
    static constexpr std::size_t buffer_limit = 64 * 1024;
    int fd_;
    std::string name_;
    std::string buffer_;
    int error_ = 0;
    bool reported_ = false;
};

// line_input reads standard input line by line with checked reads. Before
// each read it flushes the output, so that a program that writes one line
// and waits for the answer gets it.
class line_input {
public:
    // name: the input in messages ("the input" for standard input); label:
    // what a line's reports start with ("FILE: ", or empty).
    line_input(int fd, std::string name, std::string label);

    const std::string& label() const { return label_; }

    // line_ready: next_line can give a line without waiting for the input:
    // a whole line is buffered, or the input is a regular file not yet read
    // to its end.
    bool line_ready() const;
    // next_line gives the next line without its LF: false at the end of the
    // input, after a failed read (failed()), or when the flush of out failed.
    bool next_line(std::string& line, output_stream& out);

    bool failed() const { return error_ != 0; }
    std::string error() const;

private:
    bool fill();

    int fd_;
    std::string name_;
    std::string label_;
    std::string buffer_;
    std::size_t start_ = 0;
    bool at_end_ = false;
    bool regular_ = false;
    int error_ = 0;
};

// same_file_as_output: fd and standard output are one regular file, so that
// the host would read back what it writes.
bool same_file_as_output(int fd);

bool input_is_terminal();

}  // namespace corvel::cli
