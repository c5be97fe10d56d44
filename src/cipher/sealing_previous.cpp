// Opening under the previous key of a rotation build (CORVEL_PREVIOUS_KEY_FILE):
// the previous build's mode, IV and AAD over its own table stores, through
// the same engines as the build's own sealing. Built into rotation builds
// only; it never seals.
#include "build_constants.h"
#include "cipher/block_function.h"
#include "cipher/gcm_engine.h"
#include "cipher/mode_note.h"
#include "cipher/previous_tables.h"
#include "cipher/sealing.h"
#include "cipher/siv_engine.h"

CORVEL_PREVIOUS_MODE_NOTE(CORVEL_PREVIOUS_SEALING_MODE);

namespace corvel {

namespace {

// The IV's length reaches the engine as a value of the call, as it does in
// gcm_decrypt (bench/README.md).
#if defined(__GNUC__) && !defined(__clang__)
#define CORVEL_OPAQUE_TO_CALLERS __attribute__((noipa))
#else
#define CORVEL_OPAQUE_TO_CALLERS
#endif
template <block_function Block>
CORVEL_OPAQUE_TO_CALLERS int open_gcm(const Block& block, const std::uint8_t* iv,
                                      std::uint32_t iv_length, const std::uint8_t* tag,
                                      const std::uint8_t* ciphertext, std::uint32_t length,
                                      std::uint8_t* plaintext_out) {
    return gcm_decrypt_with(block, iv, iv_length, ciphertext, length, plaintext_out,
                            previous_fixed_aad, sizeof previous_fixed_aad, tag, seal_tag_size);
}

// open_as opens under the previous key in mode: one case per mode, of which
// only the build's previous mode is compiled.
template <sealing_mode mode>
int open_as(const std::uint8_t* tag, const std::uint8_t* ciphertext, std::uint32_t length,
            std::uint8_t* plaintext_out) {
    if constexpr (mode == sealing_mode::siv) {
        constexpr siv_component associated_data[] = {
            {previous_fixed_aad, sizeof previous_fixed_aad}};
        return siv_decrypt_with(fixed_table_block<previous_round_tables>{},
                                fixed_table_block<previous_ctr_tables>{}, associated_data, 1, tag,
                                ciphertext, length, plaintext_out);
    } else {
        static_assert(mode == sealing_mode::gcm);
        return open_gcm(blockwise_table_block<previous_round_tables>{}, previous_fixed_iv,
                        sizeof previous_fixed_iv, tag, ciphertext, length, plaintext_out);
    }
}

}  // namespace

int open_previous_bytes(const std::uint8_t* tag, const std::uint8_t* ciphertext,
                        std::uint32_t length, std::uint8_t* plaintext_out) {
    return open_as<previous_mode>(tag, ciphertext, length, plaintext_out);
}

}  // namespace corvel
