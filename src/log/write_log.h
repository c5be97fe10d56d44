// The diagnostic log: one time-stamped line per failure, appended to
// "AgentLog.log" in the current directory.
#pragma once

#include <string>

namespace corvel {

inline constexpr const char* log_file_name = "AgentLog.log";

// write_log appends "[%Y-%m-%d %X] - " + message + a line end. The file is
// opened and closed on every call; a failure to open or write is dropped
// silently and never reaches the caller.
void write_log(std::string message);

}  // namespace corvel
