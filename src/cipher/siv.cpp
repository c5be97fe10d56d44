/*
 * Binds the SIV engine templates to the build key's two table stores, so that callers need only
 * two plain functions.
 */
#include "cipher/siv.h"

#include "cipher/block_function.h"
#include "cipher/round_tables.h"

namespace corvel {

int siv_encrypt(const siv_component* ad, std::size_t ad_count, const std::uint8_t* plaintext,
                std::uint32_t length, std::uint8_t* v_out, std::uint8_t* ciphertext_out) {
    // Both block arguments meet the same concept, so swapping them would compile but change V and
    // the ciphertext.
    return siv_encrypt_with(fixed_table_block<round_tables>{}, fixed_table_block<ctr_tables>{}, ad,
                            ad_count, plaintext, length, v_out, ciphertext_out);
}

int siv_decrypt(const siv_component* ad, std::size_t ad_count, const std::uint8_t* v,
                const std::uint8_t* ciphertext, std::uint32_t length, std::uint8_t* plaintext_out) {
    // Same store order as in siv_encrypt; otherwise the recomputed V would not match.
    return siv_decrypt_with(fixed_table_block<round_tables>{}, fixed_table_block<ctr_tables>{}, ad,
                            ad_count, v, ciphertext, length, plaintext_out);
}

}  // namespace corvel
