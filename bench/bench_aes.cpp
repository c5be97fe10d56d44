// Nanoseconds per block: the library's table-driven aes_encrypt_block beside
// OpenSSL's AES_encrypt (same machine, same run). OpenSSL uses AES-NI where
// the processor has it; the table function is portable C++.
#include <benchmark/benchmark.h>
#include <openssl/aes.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>

#include "cipher/aes_block.h"

namespace {

void bm_corvel_aes_encrypt_block(benchmark::State& state) {
    std::uint8_t block[16] = {};
    for (auto _ : state) {
        corvel::aes_encrypt_block(block, block);  // chained, so no block is skipped
        benchmark::DoNotOptimize(block);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 16);
}
BENCHMARK(bm_corvel_aes_encrypt_block);

void bm_openssl_aes_encrypt(benchmark::State& state) {
    const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    AES_KEY schedule;
    AES_set_encrypt_key(key, 128, &schedule);
    unsigned char block[16] = {};
    for (auto _ : state) {
        AES_encrypt(block, block, &schedule);
        benchmark::DoNotOptimize(block);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 16);
}
BENCHMARK(bm_openssl_aes_encrypt);

// One block per EVP call: the accelerated path (AES-NI where present).
void bm_openssl_evp_aes_128_ecb_block(benchmark::State& state) {
    const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key, nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    unsigned char block[16] = {};
    int out_length = 0;
    for (auto _ : state) {
        EVP_EncryptUpdate(ctx, block, &out_length, block, 16);
        benchmark::DoNotOptimize(block);
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 16);
}
BENCHMARK(bm_openssl_evp_aes_128_ecb_block);

}  // namespace
