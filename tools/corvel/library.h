// Finding, loading and identifying the corvel library the host calls.
#pragma once

#include <string>

#include "library_binding.h"

namespace corvel::cli {

using library_functions = corvel::library_binding;

// default_library_path: the library beside the executable, or else its
// name, for the system's own search.
std::string default_library_path();

// load reports a library that cannot be loaded or lacks an export; hint
// follows the loader's reason.
bool load(const library_functions& lib, const std::string& path, const char* hint);

struct library_identity {
    std::string path;
    std::string version;
    std::string mode;  // the sealing mode, "gcm" or "siv"; empty when unknown
    // A rotation build's previous mode, whose texts it also opens; else empty.
    std::string previous_mode;
};

// identify_library: the file, version and sealing modes of the loaded
// library that holds address.
library_identity identify_library(const void* address);

}  // namespace corvel::cli
