// A process of its own that logs: "log_writer_child ID COUNT PAD" writes COUNT
// lines "writer ID line N " followed by PAD letters 'x' to "AgentLog.log" in
// its current directory. The log test runs several at once.
#include <cstdlib>
#include <string>

#include "log/write_log.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        return 2;
    }
    const std::string id = argv[1];
    const int count = std::atoi(argv[2]);
    const std::string pad(static_cast<std::size_t>(std::atoi(argv[3])), 'x');
    for (int n = 0; n < count; ++n) {
        corvel::write_log("writer " + id + " line " + std::to_string(n) + " " + pad);
    }
    return 0;
}
