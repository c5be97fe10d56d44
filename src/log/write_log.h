// The diagnostic log: one time-stamped line per failure, appended to
// "AgentLog.log" in the current directory.
#pragma once

#include <string_view>

namespace corvel {

inline constexpr const char* log_file_name = "AgentLog.log";

// write_log appends "[%Y-%m-%d %X] - " + message + a line end. The file is
// opened and closed on every call; a failure to open or write is dropped
// silently and never reaches the caller. It reads the message in place and
// throws nothing, so a caller that is out of memory can still log.
void write_log(std::string_view message) noexcept;

}  // namespace corvel
