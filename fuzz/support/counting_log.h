// The fuzzers link the pipelines statically with this stand-in for the log
// writer: it counts the lines a call would have appended to "AgentLog.log"
// instead of writing them, so that millions of failing inputs neither touch
// the disk nor fill it, and the oracle can check that a null result comes
// with exactly one line and every other result with none.
#pragma once

#include <string>

namespace corvel::fuzz {

// Lines "written" since the last reset, and the last message.
extern unsigned log_lines;
extern std::string last_log_message;

inline void reset_log() {
    log_lines = 0;
    last_log_message.clear();
}

}  // namespace corvel::fuzz
