// What the benchmarks share (bench_support.h): the build's key, IV and AAD,
// the texts, and OpenSSL's sealing and opening of them.
#include "bench/bench_support.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tablegen/gen_round_tables.h"

namespace corvel::bench {

namespace {

// Loads the build's key, IV and AAD as bytes and runs sealing, opening and Base64 through
// OpenSSL's EVP calls. The three values are made on first use and then shared by reference. One
// path builds a whole sealed text with a context of its own; the other splits the work into single
// steps over a context and buffers the caller keeps, so a timed loop can leave key setup outside.
// Both paths lay an envelope out as a 16-byte tag, then the ciphertext.
int nibble(char c) {
    // Setting bit 0x20 folds upper case into lower: 'F' becomes 'f', and 'f' - 'a' + 10 is 15.
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

bytes read_key() {
    bytes k(16);
    std::string error;
    if (!read_key_file(CORVEL_BENCH_KEY_FILE, k.data(), error)) {
        std::fprintf(stderr, "cannot read the build key: %s\n", error.c_str());
        std::exit(2);
    }
    return k;
}

}  // namespace

bytes from_hex(const char* hex) {
    bytes out;
    for (std::size_t i = 0; hex[i] != '\0' && hex[i + 1] != '\0'; i += 2) {
        out.push_back(static_cast<std::uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
    }
    return out;
}

const bytes& key() {
    // A local static is initialised once, even when several threads get here together, so the key
    // file is read at the first call alone.
    static const bytes k = read_key();
    return k;
}
const bytes& iv() {
    static const bytes v = from_hex(CORVEL_BENCH_IV);
    return v;
}
const bytes& aad() {
    static const bytes v = from_hex(CORVEL_BENCH_AAD);
    return v;
}

std::string text_of(std::size_t n) {
    std::string text(n, 'a');
    for (std::size_t i = 0; i < n; ++i) {
        text[i] = static_cast<char>('a' + i % 26);
    }
    return text;
}

bytes openssl_envelope(const EVP_CIPHER* cipher, const bytes& key, const bytes& iv,
                       const bytes& aad, const std::string& text) {
    // The size is at least 16 even for an empty text, so an empty vector returned below can only
    // mean failure.
    bytes envelope(16 + text.size());
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    int ok = EVP_EncryptInit_ex(ctx, cipher, nullptr, key.data(), iv.empty() ? nullptr : iv.data());
    // A null output marks the input as AAD, which has to go in before the text.
    ok &= EVP_EncryptUpdate(ctx, nullptr, &n, aad.data(), static_cast<int>(aad.size()));
    ok &= EVP_EncryptUpdate(ctx, envelope.data() + 16, &n,
                            reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
    ok &= EVP_EncryptFinal_ex(ctx, envelope.data() + 16 + n, &n);
    ok &= EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, envelope.data());
    EVP_CIPHER_CTX_free(ctx);
    if (ok != 1) {
        return {};
    }
    return envelope;
}

std::string openssl_sealed_text(const std::string& text) {
    const bytes envelope = openssl_envelope(EVP_aes_128_gcm(), key(), iv(), aad(), text);
    if (envelope.empty()) {
        return "(OpenSSL failed)";
    }
    // A 16-byte text gives a 32-byte envelope: 4 * (34 / 3) + 1 is 45, room for 44 characters and
    // the NUL that EVP_EncodeBlock adds but does not count. The resize then drops the NUL.
    std::string sealed(4 * ((envelope.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(sealed.data()),
                                       envelope.data(), static_cast<int>(envelope.size()));
    sealed.resize(static_cast<std::size_t>(length));
    return sealed;
}

bool openssl_seal_once(EVP_CIPHER_CTX* ctx, const std::string& text, unsigned char* envelope) {
    const auto& iv = corvel::bench::iv();
    const auto& aad = corvel::bench::aad();
    int n = 0;
    // With cipher and key null, the context keeps the key it was given earlier and takes only the
    // IV, which starts a new message.
    int ok = EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, iv.data());
    ok &= EVP_EncryptUpdate(ctx, nullptr, &n, aad.data(), static_cast<int>(aad.size()));
    ok &= EVP_EncryptUpdate(ctx, envelope + 16, &n,
                            reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
    ok &= EVP_EncryptFinal_ex(ctx, envelope + 16 + n, &n);
    ok &= EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, envelope);
    return ok == 1;
}

bool openssl_open_once(EVP_CIPHER_CTX* ctx, unsigned char* envelope, std::size_t length,
                       unsigned char* plaintext) {
    const auto& iv = corvel::bench::iv();
    const auto& aad = corvel::bench::aad();
    int n = 0;
    int ok = EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, iv.data());
    ok &= EVP_DecryptUpdate(ctx, nullptr, &n, aad.data(), static_cast<int>(aad.size()));
    ok &= EVP_DecryptUpdate(ctx, plaintext, &n, envelope + 16, static_cast<int>(length));
    // The tag has to be set before the final call, which compares it. By then plaintext is already
    // written, so its content counts only when this returns true.
    ok &= EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, envelope);
    ok &= EVP_DecryptFinal_ex(ctx, plaintext + n, &n);
    return ok == 1;
}

bool openssl_encode_envelope(const unsigned char* envelope, std::size_t size, unsigned char* out) {
    return EVP_EncodeBlock(out, envelope, static_cast<int>(size)) > 0;
}

bool openssl_decode_envelope(const std::string& sealed, std::size_t length,
                             unsigned char* envelope) {
    // EVP_DecodeBlock counts the padding's zero bytes too, hence >= and not ==: 44 characters
    // decode to 33 bytes for a 32-byte envelope. Its -1 on bad input fails the same test.
    return EVP_DecodeBlock(envelope, reinterpret_cast<const unsigned char*>(sealed.data()),
                           static_cast<int>(sealed.size())) >= static_cast<int>(16 + length);
}

}  // namespace corvel::bench
