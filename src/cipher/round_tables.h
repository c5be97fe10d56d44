// The library's table store, generated from the build key when the library is
// built (see tablegen/). Read-only for the life of the process.
#pragma once

#include "cipher/aes_block.h"

namespace corvel {

extern const table_store round_tables;

}  // namespace corvel
