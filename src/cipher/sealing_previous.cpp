// Opening under the previous key of a rotation build (CORVEL_PREVIOUS_KEY_FILE):
// the previous build's mode, IV and AAD over its own table stores, through
// the same engines as the build's own sealing. Built into rotation builds
// only; it never seals.
#include "build_constants.h"
#include "cipher/block_function.h"
#include "cipher/mode_note.h"
#include "cipher/previous_tables.h"
#include "cipher/sealing.h"
#if CORVEL_PREVIOUS_MODE_SIV
#include "cipher/siv_engine.h"
#else
#include "cipher/gcm_engine.h"
#endif

CORVEL_PREVIOUS_MODE_NOTE(CORVEL_PREVIOUS_SEALING_MODE);

namespace corvel {

namespace {

using previous_block = fixed_table_block<previous_round_tables>;

#if CORVEL_PREVIOUS_MODE_SIV
constexpr siv_component previous_associated_data[] = {
    {previous_fixed_aad, sizeof previous_fixed_aad}};
#else
// The IV's length reaches the engine as a value of the call, as it does in
// gcm_decrypt: with the constant 12 folded in, GCC follows the 12-byte path
// into derive_j0 and warns of the hash subkey, which that path never reads.
#if defined(__GNUC__) && !defined(__clang__)
#define CORVEL_OPAQUE_TO_CALLERS __attribute__((noipa))
#else
#define CORVEL_OPAQUE_TO_CALLERS
#endif
CORVEL_OPAQUE_TO_CALLERS int open_gcm(const std::uint8_t* iv, std::uint32_t iv_length,
                                      const std::uint8_t* tag, const std::uint8_t* ciphertext,
                                      std::uint32_t length, std::uint8_t* plaintext_out) {
    return gcm_decrypt_with(previous_block{}, iv, iv_length, ciphertext, length, plaintext_out,
                            previous_fixed_aad, sizeof previous_fixed_aad, tag, seal_tag_size);
}
#endif

}  // namespace

int open_previous_bytes(const std::uint8_t* tag, const std::uint8_t* ciphertext,
                        std::uint32_t length, std::uint8_t* plaintext_out) {
#if CORVEL_PREVIOUS_MODE_SIV
    return siv_decrypt_with(previous_block{}, fixed_table_block<previous_ctr_tables>{},
                            previous_associated_data, 1, tag, ciphertext, length, plaintext_out);
#else
    return open_gcm(previous_fixed_iv, sizeof previous_fixed_iv, tag, ciphertext, length,
                    plaintext_out);
#endif
}

}  // namespace corvel
