// The independent sealing the library is checked against: OpenSSL's
// AES-128-GCM under the build's key, IV and AAD, or in a siv build its
// AES-128-SIV under K1 || K2 with [AAD]; and OpenSSL's own Base64, so that a
// comparison does not rest on the library's. Native builds with OpenSSL
// only (CORVEL_HAVE_OPENSSL).
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <string>

#include "build_constants.h"
#include "support/vectors.h"

namespace corvel::test {

#if CORVEL_MODE_SIV

// OpenSSL's AES-128-SIV under the build's key K1 || K2 with the associated
// data [AAD]: V, then the ciphertext. (OpenSSL 3.0 cannot seal an empty text.)
inline std::string openssl_envelope(const std::string& text) {
    const test::bytes key = test::siv_key(), aad = test::build_aad();
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-128-SIV", nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    std::string ct(text.size() + 16, '\0');
    std::uint8_t v[16];
    int len = 0;
    const bool ok =
        cipher != nullptr && ctx != nullptr && key.size() == 32 &&
        EVP_EncryptInit_ex2(ctx, cipher, key.data(), nullptr, nullptr) == 1 &&
        EVP_EncryptUpdate(ctx, nullptr, &len, aad.data(), static_cast<int>(aad.size())) == 1 &&
        EVP_EncryptUpdate(ctx, reinterpret_cast<std::uint8_t*>(ct.data()), &len,
                          reinterpret_cast<const std::uint8_t*>(text.data()),
                          static_cast<int>(text.size())) == 1 &&
        EVP_EncryptFinal_ex(ctx, reinterpret_cast<std::uint8_t*>(ct.data()) + len, &len) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, v) == 1;
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    EXPECT_TRUE(ok) << "OpenSSL failed";
    ct.resize(text.size());
    return std::string(reinterpret_cast<const char*>(v), 16) + ct;
}

#else

// OpenSSL's AES-128-GCM under the build's key, IV and AAD, 16-byte tag.
inline std::string openssl_envelope(const std::string& text) {
    const test::bytes key = test::build_key(), iv = test::build_iv(), aad = test::build_aad();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    std::string ct(text.size(), '\0');
    std::uint8_t tag[16];
    int len = 0;
    bool ok = ctx != nullptr &&
              EVP_EncryptInit_ex(ctx, EVP_aes_128_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()),
                                  nullptr) == 1 &&
              EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), iv.data()) == 1 &&
              EVP_EncryptUpdate(ctx, nullptr, &len, aad.data(), static_cast<int>(aad.size())) == 1;
    if (ok && !text.empty()) {
        ok = EVP_EncryptUpdate(ctx, reinterpret_cast<std::uint8_t*>(ct.data()), &len,
                               reinterpret_cast<const std::uint8_t*>(text.data()),
                               static_cast<int>(text.size())) == 1;
    }
    ok = ok && EVP_EncryptFinal_ex(ctx, tag, &len) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag) == 1;
    EVP_CIPHER_CTX_free(ctx);
    EXPECT_TRUE(ok) << "OpenSSL failed";
    return std::string(reinterpret_cast<const char*>(tag), 16) + ct;
}

#endif  // CORVEL_MODE_SIV

// OpenSSL's own Base64, so that the comparison does not rest on ours.
inline std::string openssl_base64(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

}  // namespace corvel::test
