// The host's exit statuses and the one-line reports it writes on standard
// error, each starting with "corvel: ".
#pragma once

#include <ostream>
#include <string>

namespace corvel::cli {

// Exit statuses; in the line modes the highest status of all lines.
constexpr int exit_ok = 0;
constexpr int exit_not_opened = 1;
constexpr int exit_usage = 2;
constexpr int exit_failure = 3;

// usage_error reports a wrong command line and returns exit_usage.
int usage_error(const std::string& message);

// report_failure tells why a call failed, in the library's words, and
// returns exit_failure.
int report_failure(std::ostream& err, const std::string& where, const char* what,
                   const std::string& reason);

// system_reason: the system's words for an errno value.
std::string system_reason(int error);

}  // namespace corvel::cli
