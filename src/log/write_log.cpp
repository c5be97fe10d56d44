// The diagnostic log writer. Each call builds its whole line in memory and
// hands it to the system as a single append, so lines written at the same
// time by several processes never interleave.
#include "log/write_log.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/platform.h"

namespace corvel {
namespace {

constexpr std::size_t stamp_capacity = 128;
constexpr std::size_t line_end_size = sizeof text_line_end - 1;

// Lines of up to this size are built on the stack, so that the failure lines
// about exhausted memory still reach the file.
constexpr std::size_t local_line_capacity = 512;

}  // namespace

void write_log(std::string_view message) noexcept {
    char stamp[stamp_capacity];
    std::memset(stamp, 0, sizeof stamp);
    std::tm local_time;
    std::memset(&local_time, 0, sizeof local_time);

    // A failed conversion leaves the record cleared; the line is still written.
    local_time_now(local_time);
    std::strftime(stamp, sizeof stamp, "[%Y-%m-%d %X]", &local_time);
    stamp[sizeof stamp - 1] = '\0';
    const std::size_t stamp_size = std::strlen(stamp);

    // The file is a text file: every newline, the message's own included,
    // becomes the platform's line end.
    std::size_t newlines = 0;
    for (const char c : message) {
        newlines += c == '\n' ? 1 : 0;
    }
    constexpr std::size_t fixed_size = stamp_capacity + 3 + line_end_size;
    if (message.size() > (SIZE_MAX - fixed_size) / line_end_size) {
        return;
    }
    const std::size_t line_size =
        stamp_size + 3 + message.size() + newlines * (line_end_size - 1) + line_end_size;

    char local_line[local_line_capacity];
    char* line = local_line;
    if (line_size > sizeof local_line) {
        line = static_cast<char*>(std::malloc(line_size));
        if (line == nullptr) {
            return;
        }
    }

    char* out = line;
    std::memcpy(out, stamp, stamp_size);
    out += stamp_size;
    std::memcpy(out, " - ", 3);
    out += 3;
    for (const char c : message) {
        if (c == '\n') {
            std::memcpy(out, text_line_end, line_end_size);
            out += line_end_size;
        } else {
            *out++ = c;
        }
    }
    std::memcpy(out, text_line_end, line_end_size);

    // The writer has no way to report a failure: a line that cannot be
    // written is dropped.
    static_cast<void>(append_to_file(log_file_name, line, line_size));

    if (line != local_line) {
        std::free(line);
    }
}

}  // namespace corvel
