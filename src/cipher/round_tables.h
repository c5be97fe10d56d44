// The library's table stores, generated from the build key when the library
// is built (see tablegen/). Read-only for the life of the process.
#pragma once

#include "cipher/aes_round.h"

namespace corvel {

// The store of aes_encrypt_block: the build key of a gcm build, the S2V key
// K1 of a siv build.
extern const table_store round_tables;

// siv builds only: the counter-mode key K2.
extern const table_store ctr_tables;

}  // namespace corvel
