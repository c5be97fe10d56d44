// The line modes with --jobs N: lines answered on N threads, the output in
// the input's order.
#pragma once

#include "lines.h"
#include "stream.h"

namespace corvel::cli {

// each_line_in_jobs answers every line of in on jobs threads and writes the
// answers to out; it returns the highest status of all lines, or
// exit_failure after a failed read or write.
int each_line_in_jobs(const line_operation& operation, line_input& in, output_stream& out,
                      unsigned jobs);

}  // namespace corvel::cli
