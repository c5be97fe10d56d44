/*
 * Runs one-shot AES-128 operations through OpenSSL's EVP interface. Sealing and opening both set
 * up a fresh context with key, IV and additional data, pass the text through in a single update,
 * then finalise; sealing reads the tag after that step, opening supplies it before. A failing
 * OpenSSL call aborts the run, except a tag mismatch, which is returned as false.
 */
#include "support/openssl_gcm.h"

#include <openssl/evp.h>

#include "support/fuzz_check.h"

namespace corvel::fuzz {
namespace {

// One context per call; OpenSSL keeps no state between them.
struct context {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    context() { FUZZ_CHECK(ctx != nullptr); }
    ~context() { EVP_CIPHER_CTX_free(ctx); }
    // A copy would free the same ctx twice.
    context(const context&) = delete;
    context& operator=(const context&) = delete;
};

void start(EVP_CIPHER_CTX* ctx, bool encrypt, const std::uint8_t key[16], const std::uint8_t* iv,
           std::size_t iv_length, const std::uint8_t* aad, std::size_t aad_length) {
    FUZZ_CHECK(iv_length >= 1);
    FUZZ_CHECK(
        EVP_CipherInit_ex(ctx, EVP_aes_128_gcm(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) == 1);
    // The length has to be set between choosing the cipher and passing the IV, because the next
    // init reads that many bytes from iv.
    FUZZ_CHECK(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv_length),
                                   nullptr) == 1);
    FUZZ_CHECK(EVP_CipherInit_ex(ctx, nullptr, nullptr, key, iv, encrypt ? 1 : 0) == 1);
    int out_length = 0;
    if (aad_length != 0) {
        // The null output pointer marks this input as additional data, which must precede the
        // text.
        FUZZ_CHECK(EVP_CipherUpdate(ctx, nullptr, &out_length, aad, static_cast<int>(aad_length)) ==
                   1);
    }
}

void update(EVP_CIPHER_CTX* ctx, const std::uint8_t* in, std::size_t length, std::uint8_t* out) {
    if (length == 0) {
        return;
    }
    int out_length = 0;
    FUZZ_CHECK(EVP_CipherUpdate(ctx, out, &out_length, in, static_cast<int>(length)) == 1);
    FUZZ_CHECK(static_cast<std::size_t>(out_length) == length);
}

}  // namespace

void evp_gcm_seal(const std::uint8_t key[16], const std::uint8_t* iv, std::size_t iv_length,
                  const std::uint8_t* aad, std::size_t aad_length, const std::uint8_t* plaintext,
                  std::size_t length, std::uint8_t* ciphertext, std::uint8_t tag[16]) {
    context c;
    start(c.ctx, true, key, iv, iv_length, aad, aad_length);
    update(c.ctx, plaintext, length, ciphertext);
    std::uint8_t rest[16];
    int out_length = 0;
    // GCM pads nothing, so the final step yields no bytes; the tag can be read only after it.
    FUZZ_CHECK(EVP_EncryptFinal_ex(c.ctx, rest, &out_length) == 1 && out_length == 0);
    FUZZ_CHECK(EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, 16, tag) == 1);
}

bool evp_gcm_open(const std::uint8_t key[16], const std::uint8_t* iv, std::size_t iv_length,
                  const std::uint8_t* aad, std::size_t aad_length, const std::uint8_t* ciphertext,
                  std::size_t length, const std::uint8_t* tag, std::size_t tag_length,
                  std::uint8_t* plaintext) {
    context c;
    start(c.ctx, false, key, iv, iv_length, aad, aad_length);
    // Plaintext is written before the tag is checked, so its contents count only if the result is
    // true.
    update(c.ctx, ciphertext, length, plaintext);
    // The control call takes a non-const pointer, hence the copy; tag_length must not exceed 16.
    std::uint8_t expected[16];
    for (std::size_t i = 0; i < tag_length; ++i) {
        expected[i] = tag[i];
    }
    FUZZ_CHECK(EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag_length),
                                   expected) == 1);
    std::uint8_t rest[16];
    int out_length = 0;
    return EVP_DecryptFinal_ex(c.ctx, rest, &out_length) == 1;
}

void evp_aes_block(const std::uint8_t key[16], const std::uint8_t in[16], std::uint8_t out[16]) {
    context c;
    FUZZ_CHECK(EVP_EncryptInit_ex(c.ctx, EVP_aes_128_ecb(), nullptr, key, nullptr) == 1);
    FUZZ_CHECK(EVP_CIPHER_CTX_set_padding(c.ctx, 0) == 1);
    // One whole block comes out of the update itself, so no final step is needed.
    update(c.ctx, in, 16, out);
}

}  // namespace corvel::fuzz
