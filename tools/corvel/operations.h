// One text sealed, opened or resealed by the loaded library, through its
// buffer interface or, for a library without it, its result slot.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "library.h"

namespace corvel::cli {

// seal_one seals text into out. On failure it writes one line to err
// (prefixed by where, if any) and returns the exit status.
int seal_one(const library_functions& lib, const std::string& text, const std::string& where,
             std::string& out, std::ostream& err);

// open_one opens sealed, whose text is length bytes long (-1: the length
// the sealed text carries), into out.
int open_one(const library_functions& lib, const std::string& sealed, std::int32_t length,
             const std::string& where, std::string& out, std::ostream& err);

// reseal_one opens sealed with the old library and seals its text with the
// new one into out. Through the buffer interface a text comes back whole,
// zero bytes included, and is sealed whole.
int reseal_one(const library_functions& old_lib, const library_functions& lib,
               const std::string& sealed, const std::string& where, std::string& out,
               std::ostream& err);

}  // namespace corvel::cli
