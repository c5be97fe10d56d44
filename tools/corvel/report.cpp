/*
 * Each function that reports a failure also returns the matching exit status, so a caller can
 * write the message and return the status in one statement.
 */
#include "report.h"

#include <cstring>
#include <iostream>

namespace corvel::cli {

int usage_error(const std::string& message) {
    std::cerr << "corvel: " << message << " (see corvel --help)\n";
    return exit_usage;
}

int report_failure(std::ostream& err, const std::string& where, const char* what,
                   const std::string& reason) {
    err << "corvel: " << where << what << " failed: " << reason << "\n";
    return exit_failure;
}

std::string system_reason(int error) {
    return std::strerror(error);
}

}  // namespace corvel::cli
