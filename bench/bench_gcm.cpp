// Seal and open through the library's exports (zr_encrypt / zr_decrypt, then
// FreeDLL: the pipelines, the engine and Base64), on the GHASH kernel the
// library chooses and on the portable one, beside OpenSSL's EVP AES-128-GCM
// with a context keyed once and the IV reset per call.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "cipher/ghash.h"
#include "corvel.h"
#include "platform/kernel_table.h"

namespace {

using corvel::bench::text_of;

// kernel_scope runs a benchmark on one GHASH kernel and restores the
// library's own choice after it.
class kernel_scope {
public:
    explicit kernel_scope(corvel::ghash_kernel k) : saved_(corvel::active_kernels().ghash) {
        ok_ = corvel::pin_kernel(k);
    }
    ~kernel_scope() { corvel::pin_kernel(saved_); }
    bool ok() const { return ok_; }

private:
    corvel::ghash_kernel saved_;
    bool ok_;
};

// aes_kernel_scope pins one AES kernel for a benchmark and restores the
// table's choice after it.
class aes_kernel_scope {
public:
    explicit aes_kernel_scope(corvel::aes_kernel k)
        : saved_(corvel::active_kernels().aes), ok_(corvel::pin_kernel(k)) {}
    ~aes_kernel_scope() { corvel::pin_kernel(saved_); }
    bool ok() const { return ok_; }

private:
    corvel::aes_kernel saved_;
    bool ok_;
};

void seal_loop(benchmark::State& state) {
    const std::string text = text_of(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        char* sealed = zr_encrypt(text.c_str());
        benchmark::DoNotOptimize(sealed);
        if (sealed == nullptr) {
            state.SkipWithError("zr_encrypt failed");
        }
        FreeDLL();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void open_loop(benchmark::State& state) {
    const std::string text = text_of(static_cast<std::size_t>(state.range(0)));
    std::string sealed;
    if (const char* s = zr_encrypt(text.c_str())) {
        sealed = s;
    }
    FreeDLL();
    const auto length = static_cast<std::int32_t>(text.size());
    for (auto _ : state) {
        char* opened = zr_decrypt(sealed.c_str(), length);
        benchmark::DoNotOptimize(opened);
        if (opened == nullptr || opened[0] == '\0') {
            state.SkipWithError("zr_decrypt failed");
        }
        FreeDLL();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void bm_corvel_seal(benchmark::State& state) {
    seal_loop(state);
}
void bm_corvel_open(benchmark::State& state) {
    open_loop(state);
}
void bm_corvel_seal_portable_ghash(benchmark::State& state) {
    kernel_scope scope(corvel::ghash_kernel::portable);
    seal_loop(state);
}
void bm_corvel_open_portable_ghash(benchmark::State& state) {
    kernel_scope scope(corvel::ghash_kernel::portable);
    open_loop(state);
}

// The scalar AES kernel for every counter run: what a processor without
// AVX-512 VBMI runs.
void bm_corvel_seal_scalar_aes(benchmark::State& state) {
    aes_kernel_scope scope(corvel::aes_kernel::scalar);
    seal_loop(state);
}
void bm_corvel_open_scalar_aes(benchmark::State& state) {
    aes_kernel_scope scope(corvel::aes_kernel::scalar);
    open_loop(state);
}

// OpenSSL seals the same text under the same key, IV and AAD; the tag and
// the ciphertext are what the library's envelope holds before Base64.
void bm_openssl_seal(benchmark::State& state) {
    const std::string text = text_of(static_cast<std::size_t>(state.range(0)));
    std::vector<unsigned char> ct(text.size() + 16);
    unsigned char tag[16];
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_128_gcm(), nullptr, corvel::bench::key().data(), nullptr);
    const auto& iv = corvel::bench::iv();
    const auto& aad = corvel::bench::aad();
    int ok = 1;
    for (auto _ : state) {
        int n = 0;
        ok &= EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, iv.data());
        ok &= EVP_EncryptUpdate(ctx, nullptr, &n, aad.data(), static_cast<int>(aad.size()));
        ok &= EVP_EncryptUpdate(ctx, ct.data(), &n,
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
        ok &= EVP_EncryptFinal_ex(ctx, ct.data() + n, &n);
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

void bm_openssl_open(benchmark::State& state) {
    const std::string text = text_of(static_cast<std::size_t>(state.range(0)));
    std::vector<unsigned char> ct(text.size() + 16);
    std::vector<unsigned char> pt(text.size() + 16);
    unsigned char tag[16];
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const auto& iv = corvel::bench::iv();
    const auto& aad = corvel::bench::aad();
    int n = 0;
    int ok = 1;
    ok &=
        EVP_EncryptInit_ex(ctx, EVP_aes_128_gcm(), nullptr, corvel::bench::key().data(), iv.data());
    ok &= EVP_EncryptUpdate(ctx, nullptr, &n, aad.data(), static_cast<int>(aad.size()));
    ok &= EVP_EncryptUpdate(ctx, ct.data(), &n, reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
    ok &= EVP_EncryptFinal_ex(ctx, ct.data() + n, &n);
    ok &= EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, sizeof tag, tag);
    EVP_CIPHER_CTX_free(ctx);
    ctx = EVP_CIPHER_CTX_new();
    ok &= EVP_DecryptInit_ex(ctx, EVP_aes_128_gcm(), nullptr, corvel::bench::key().data(), nullptr);
    for (auto _ : state) {
        ok &= EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, iv.data());
        ok &= EVP_DecryptUpdate(ctx, nullptr, &n, aad.data(), static_cast<int>(aad.size()));
        ok &= EVP_DecryptUpdate(ctx, pt.data(), &n, ct.data(), static_cast<int>(text.size()));
        ok &= EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, sizeof tag, tag);
        ok &= EVP_DecryptFinal_ex(ctx, pt.data() + n, &n);
        benchmark::DoNotOptimize(pt.data());
        benchmark::ClobberMemory();
    }
    EVP_CIPHER_CTX_free(ctx);
    if (ok != 1) {
        state.SkipWithError("OpenSSL open failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void sizes(benchmark::internal::Benchmark* b) {
    for (std::int64_t n : corvel::bench::text_sizes) {
        b->Arg(n);
    }
}

// The sizes, and 1 MiB besides, where the byte-sliced kernel runs at its
// widest; its sealed text is not compared line by line with the child's.
void sizes_to_1_mib(benchmark::internal::Benchmark* b) {
    sizes(b);
    b->Arg(corvel::bench::large_text_size);
}

BENCHMARK(bm_corvel_seal)->Name("corvel_seal")->Apply(sizes_to_1_mib);
BENCHMARK(bm_corvel_open)->Name("corvel_open")->Apply(sizes_to_1_mib);
BENCHMARK(bm_corvel_seal_scalar_aes)->Name("corvel_seal_scalar_aes")->Apply(sizes_to_1_mib);
BENCHMARK(bm_corvel_open_scalar_aes)->Name("corvel_open_scalar_aes")->Apply(sizes_to_1_mib);
BENCHMARK(bm_corvel_seal_portable_ghash)->Name("corvel_seal_portable_ghash")->Arg(749);
BENCHMARK(bm_corvel_open_portable_ghash)->Name("corvel_open_portable_ghash")->Arg(749);
BENCHMARK(bm_openssl_seal)->Name("openssl_seal")->Apply(sizes_to_1_mib);
BENCHMARK(bm_openssl_open)->Name("openssl_open")->Apply(sizes_to_1_mib);

}  // namespace
