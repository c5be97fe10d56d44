// The definitions of the host's options, shared by the parser and the help.
#pragma once

#include <CLI/CLI.hpp>

#include "options.h"

namespace corvel::cli {

// define_options defines every option of the host on app, each storing its
// value in opts; the words (the command and its input files) are the
// positional arguments.
void define_options(CLI::App& app, options& opts);

}  // namespace corvel::cli
