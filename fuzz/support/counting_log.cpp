#include "support/counting_log.h"

#include <string_view>
#include <type_traits>

#include "log/write_log.h"

namespace corvel {

// The stand-in must replace the writer, not add an overload beside it.
static_assert(std::is_same_v<decltype(&write_log), void (*)(std::string_view) noexcept>,
              "the log writer's signature changed: change the stand-in with it");

namespace fuzz {
unsigned log_lines = 0;
}  // namespace fuzz

void write_log(std::string_view) noexcept {
    ++fuzz::log_lines;
}

}  // namespace corvel
