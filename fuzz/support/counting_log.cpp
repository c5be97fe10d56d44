#include "support/counting_log.h"

#include "log/write_log.h"

namespace corvel {

namespace fuzz {
unsigned log_lines = 0;
std::string last_log_message;
}  // namespace fuzz

void write_log(std::string_view message) noexcept {
    ++fuzz::log_lines;
    fuzz::last_log_message.assign(message);
}

}  // namespace corvel
