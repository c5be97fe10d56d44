// Seal throughput: the library's gcm_encrypt (bit-serial GHASH over the
// table-driven aes_encrypt_block) beside OpenSSL's EVP AES-128-GCM, in the
// same run. Each seal is a whole message as the envelope makes it: a 12-byte
// IV, 3 bytes of AAD, the text and a 16-byte tag. OpenSSL keeps its key
// schedule across seals and uses AES-NI and carry-less multiplication where
// the processor has them.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

#include "cipher/gcm.h"

namespace {

const std::uint8_t iv[12] = {0x63, 0x6f, 0x72, 0x76, 0x65, 0x6c,
                             0x2d, 0x69, 0x76, 0x30, 0x30, 0x31};
const std::uint8_t aad[3] = {0x7a, 0x72, 0x31};

std::vector<std::uint8_t> text_of(std::int64_t n) {
    std::vector<std::uint8_t> text(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<std::uint8_t>('a' + i % 26);
    }
    return text;
}

void bm_corvel_gcm_seal(benchmark::State& state) {
    const std::vector<std::uint8_t> text = text_of(state.range(0));
    std::vector<std::uint8_t> ct(text.size());
    std::uint8_t tag[16];
    for (auto _ : state) {
        const int rc =
            corvel::gcm_encrypt(iv, sizeof iv, text.data(), static_cast<std::uint32_t>(text.size()),
                                ct.data(), aad, sizeof aad, tag, sizeof tag);
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(ct.data());
        benchmark::DoNotOptimize(tag);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(bm_corvel_gcm_seal)->Arg(16)->Arg(256)->Arg(749)->Arg(4096)->Arg(65536);

void bm_openssl_evp_aes_128_gcm_seal(benchmark::State& state) {
    const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const std::vector<std::uint8_t> text = text_of(state.range(0));
    std::vector<std::uint8_t> ct(text.size());
    unsigned char tag[16];
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_128_gcm(), nullptr, key, nullptr);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, sizeof iv, nullptr);
    int ok = 1;
    for (auto _ : state) {
        int out_length = 0;
        ok &= EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, iv);
        ok &= EVP_EncryptUpdate(ctx, nullptr, &out_length, aad, sizeof aad);
        ok &= EVP_EncryptUpdate(ctx, ct.data(), &out_length, text.data(),
                                static_cast<int>(text.size()));
        ok &= EVP_EncryptFinal_ex(ctx, ct.data() + out_length, &out_length);
        ok &= EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, sizeof tag, tag);
        benchmark::DoNotOptimize(ct.data());
        benchmark::DoNotOptimize(tag);
        benchmark::ClobberMemory();
    }
    EVP_CIPHER_CTX_free(ctx);
    if (ok != 1) {
        state.SkipWithError("OpenSSL seal failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(bm_openssl_evp_aes_128_gcm_seal)->Arg(16)->Arg(256)->Arg(749)->Arg(4096)->Arg(65536);

}  // namespace
