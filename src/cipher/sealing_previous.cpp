// Opening under the previous key of a rotation build (CORVEL_PREVIOUS_KEY_FILE):
// the previous build's mode, IV and AAD over its own table stores, through
// the same engines as the build's own sealing. Built into rotation builds
// only; it never seals.
#include <cstring>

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

#if CORVEL_PREVIOUS_MODE_SIV
constexpr siv_component previous_associated_data[] = {
    {previous_fixed_aad, sizeof previous_fixed_aad}};
#else
// The previous key's block function in GCM: every operation a block at a
// time through aes_encrypt_block_with. The batched kernels (the first
// batch's lanes, the round-by-round chunks) stay the build key's alone: given
// a second caller with another store, GCC builds them as functions of a store
// passed at run time instead of inlining them with the build key's store,
// which costs every open and seal of the build key.
struct previous_gcm_block {
    void encrypt_block(const std::uint8_t* in16, std::uint8_t* out16) const {
        aes_encrypt_block_with(previous_round_tables, in16, out16);
    }
    void encrypt_blocks(const std::uint8_t* in, std::uint8_t* out, std::size_t count) const {
        for (std::size_t i = 0; i < count; ++i) {
            encrypt_block(in + 16 * i, out + 16 * i);
        }
    }
    void encrypt_counter_batch(bool lead_zero, const std::uint8_t* prefix, std::uint32_t first,
                               std::size_t counters, std::uint8_t* out) const {
        const std::size_t zero = lead_zero ? 1 : 0;
        std::memset(out, 0, 16 * zero);
        put_counter_blocks(prefix, first, counters, out + 16 * zero);
        encrypt_blocks(out, out, zero + counters);
    }
    void encrypt_counter_run(const std::uint8_t* prefix, std::uint32_t first, std::size_t count,
                             std::uint8_t* out) const {
        put_counter_blocks(prefix, first, count, out);
        encrypt_blocks(out, out, count);
    }
    std::size_t wide_run_blocks() const { return 0; }
};
static_assert(block_function<previous_gcm_block>);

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
    return gcm_decrypt_with(previous_gcm_block{}, iv, iv_length, ciphertext, length, plaintext_out,
                            previous_fixed_aad, sizeof previous_fixed_aad, tag, seal_tag_size);
}
#endif

}  // namespace

int open_previous_bytes(const std::uint8_t* tag, const std::uint8_t* ciphertext,
                        std::uint32_t length, std::uint8_t* plaintext_out) {
#if CORVEL_PREVIOUS_MODE_SIV
    return siv_decrypt_with(fixed_table_block<previous_round_tables>{},
                            fixed_table_block<previous_ctr_tables>{}, previous_associated_data, 1,
                            tag, ciphertext, length, plaintext_out);
#else
    return open_gcm(previous_fixed_iv, sizeof previous_fixed_iv, tag, ciphertext, length,
                    plaintext_out);
#endif
}

}  // namespace corvel
