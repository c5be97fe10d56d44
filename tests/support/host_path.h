// Paths fixed by the build are Linux paths, also in the Windows build, whose
// tests run under wine. host_path turns such a path into one that the
// Windows API takes: wine maps the Linux root to drive Z:.
#pragma once

#include <algorithm>
#include <string>

namespace corvel::test {

inline std::string host_path(std::string path) {
#if defined(_WIN32)
    if (!path.empty() && path.front() == '/') {
        path.insert(0, "Z:");
    }
    std::replace(path.begin(), path.end(), '/', '\\');
#endif
    return path;
}

}  // namespace corvel::test
