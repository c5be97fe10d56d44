// Reading "AgentLog.log" in the current directory, where each test
// executable runs in a scratch directory of its own.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace corvel::test {

inline constexpr const char* agent_log = "AgentLog.log";

inline void remove_agent_log() {
    std::remove(agent_log);
}

// agent_log_messages returns the message of every line, without the time
// stamp and " - " in front of it; no file reads as no line.
inline std::vector<std::string> agent_log_messages() {
    std::vector<std::string> messages;
    std::ifstream in(agent_log, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const auto separator = line.find("] - ");
        messages.push_back(separator == std::string::npos ? "(malformed) " + line
                                                          : line.substr(separator + 4));
    }
    return messages;
}

}  // namespace corvel::test
