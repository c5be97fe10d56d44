// The fuzzers link the pipelines statically with this stand-in for the log
// writer: it counts the lines a call would have appended to "AgentLog.log"
// instead of writing them, so that millions of failing inputs neither touch
// the disk nor fill it, and the oracle can check that a null result comes
// with exactly one line and every other result with none.
#pragma once

namespace corvel::fuzz {

// Lines "written" since the last reset.
extern unsigned log_lines;

inline void reset_log() {
    log_lines = 0;
}

}  // namespace corvel::fuzz
