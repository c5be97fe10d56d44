#include "cipher/siv.h"

#include "cipher/aes_block.h"
#include "cipher/round_tables.h"

namespace corvel {

namespace {

struct library_store {
    const table_store* tables;
    int operator()(const std::uint8_t* in16, std::uint8_t* out16) const {
        return aes_encrypt_block_with(*tables, in16, out16);
    }
};

}  // namespace

int siv_encrypt(const siv_component* ad, std::size_t ad_count, const std::uint8_t* plaintext,
                std::uint32_t length, std::uint8_t* v_out, std::uint8_t* ciphertext_out) {
    return siv_encrypt_with(library_store{&round_tables}, library_store{&ctr_tables}, ad, ad_count,
                            plaintext, length, v_out, ciphertext_out);
}

int siv_decrypt(const siv_component* ad, std::size_t ad_count, const std::uint8_t* v,
                const std::uint8_t* ciphertext, std::uint32_t length, std::uint8_t* plaintext_out) {
    return siv_decrypt_with(library_store{&round_tables}, library_store{&ctr_tables}, ad, ad_count,
                            v, ciphertext, length, plaintext_out);
}

}  // namespace corvel
