// Build-time generation of the table store from the build key. Holds the
// S-box, GF(2^8) arithmetic and the key expansion, none of which the library
// carries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "cipher/aes_round.h"

namespace corvel {

// Random words that hide the tables' structure. Each (round, output word)
// gets three masks, the fourth being their XOR so that the four cancel; each
// output word of the last round gets three shares of its round-key word, the
// fourth share making up the rest.
struct table_randomness {
    std::uint32_t masks[10][4][3];
    std::uint32_t shares[4][3];
};

// expand_key writes the eleven AES-128 round keys of key (FIPS 197 5.2);
// round_keys[0] is the key itself.
void expand_key(const std::uint8_t key[16], std::uint8_t round_keys[11][16]);

// sbox_value is the FIPS 197 S-box.
std::uint8_t sbox_value(std::uint8_t x);

// gf_multiply is multiplication in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
std::uint8_t gf_multiply(std::uint8_t a, std::uint8_t b);

// gen_round_tables fills tables so that aes_encrypt_block_with computes
// AES-128 under key. With randomness null the tables are plain: no masks,
// the last round key held whole by the table of each byte position.
void gen_round_tables(const std::uint8_t key[16], const table_randomness* randomness,
                      table_store& tables);

// fill_os_random fills size bytes from the operating system's random source.
// Returns false when that source fails.
bool fill_os_random(void* data, std::size_t size);

// Key sizes: a gcm build takes one AES-128 key, a siv build two (K1 for
// S2V, then K2 for counter mode).
inline constexpr std::size_t gcm_key_size = 16;
inline constexpr std::size_t siv_key_size = 32;
inline constexpr std::size_t max_key_size = siv_key_size;

// read_key_file parses a file holding 2 * key_size hex digits, surrounded by
// optional white space, into key. On failure it returns false, leaves key
// cleared or untouched, and says in error what is wrong with the file (which
// it names), never quoting the content.
bool read_key_file(const std::string& path, std::uint8_t* key, std::size_t key_size,
                   std::string& error);

// read_key_file of a gcm build's 16-byte key.
inline bool read_key_file(const std::string& path, std::uint8_t key[gcm_key_size],
                          std::string& error) {
    return read_key_file(path, key, gcm_key_size, error);
}

// write_new_key_file draws key_size bytes (at most max_key_size) from the
// operating system's random source and writes them as one line of hex digits
// to a new file, path, that only its owner may read. It never replaces an
// existing file. On failure it returns false and says why in error.
bool write_new_key_file(const std::string& path, std::size_t key_size, std::string& error);

}  // namespace corvel
