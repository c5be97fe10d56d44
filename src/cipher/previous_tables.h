// A rotation build's second set of table stores, generated from the previous
// build's key (CORVEL_PREVIOUS_KEY_FILE) as round_tables and ctr_tables are
// from the build key. They open the previous build's texts and never seal.
#pragma once

#include "cipher/aes_block.h"

namespace corvel {

// The previous build's round_tables: its build key in gcm, its K1 in siv.
extern const table_store previous_round_tables;

// A siv previous build only: its counter-mode key K2.
extern const table_store previous_ctr_tables;

}  // namespace corvel
