// Seal and open through the library's exports (zr_encrypt / zr_decrypt, then
// FreeDLL: the pipelines, the engine and Base64), on the GHASH kernel the
// library chooses and on the portable one, beside OpenSSL's EVP AES-128-GCM
// with a context keyed once and the IV reset per call, with and without
// OpenSSL's Base64.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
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
    explicit kernel_scope(const char* k)
        : saved_(corvel::kernel_name(corvel::active_kernels(), corvel::kernel_op::ghash)) {
        ok_ = corvel::pin_kernel(corvel::kernel_op::ghash, k);
    }
    ~kernel_scope() { corvel::pin_kernel(corvel::kernel_op::ghash, saved_); }
    bool ok() const { return ok_; }

private:
    const char* saved_;
    bool ok_;
};

// aes_kernel_scope pins one AES kernel for a benchmark and restores the
// table's choice after it.
class aes_kernel_scope {
public:
    explicit aes_kernel_scope(const char* k)
        : saved_(corvel::kernel_name(corvel::active_kernels(), corvel::kernel_op::aes)),
          ok_(corvel::pin_kernel(corvel::kernel_op::aes, k)) {}
    ~aes_kernel_scope() { corvel::pin_kernel(corvel::kernel_op::aes, saved_); }
    bool ok() const { return ok_; }

private:
    const char* saved_;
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
    kernel_scope scope("portable");
    seal_loop(state);
}
void bm_corvel_open_portable_ghash(benchmark::State& state) {
    kernel_scope scope("portable");
    open_loop(state);
}

// The scalar AES kernel for every counter run: what a processor without
// AVX-512 VBMI runs.
void bm_corvel_seal_scalar_aes(benchmark::State& state) {
    aes_kernel_scope scope("scalar");
    seal_loop(state);
}
void bm_corvel_open_scalar_aes(benchmark::State& state) {
    aes_kernel_scope scope("scalar");
    open_loop(state);
}

}  // namespace

namespace {

using corvel::bench::openssl_decode_envelope;
using corvel::bench::openssl_encode_envelope;
using corvel::bench::openssl_open_once;
using corvel::bench::openssl_seal_once;

// OpenSSL seals the same text under the same key, IV and AAD into an
// envelope laid out as the library's (the 16-byte tag, then the ciphertext),
// and opens it back. With Base64 on, the seal also encodes the envelope and
// the open first decodes its sealed text (EVP_EncodeBlock and
// EVP_DecodeBlock): OpenSSL doing the whole of what a call of the library
// does, where without it the comparison is with the cipher alone.

void openssl_seal_loop(benchmark::State& state, bool base64) {
    const std::string text = text_of(static_cast<std::size_t>(state.range(0)));
    std::vector<unsigned char> envelope(16 + text.size());
    std::vector<unsigned char> sealed(4 * ((envelope.size() + 2) / 3) + 1);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    bool ok = EVP_EncryptInit_ex(ctx, EVP_aes_128_gcm(), nullptr, corvel::bench::key().data(),
                                 nullptr) == 1;
    for (auto _ : state) {
        ok &= openssl_seal_once(ctx, text, envelope.data());
        if (base64) {
            ok &= openssl_encode_envelope(envelope.data(), envelope.size(), sealed.data());
        }
        benchmark::DoNotOptimize(envelope.data());
        benchmark::DoNotOptimize(sealed.data());
        benchmark::ClobberMemory();
    }
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) {
        state.SkipWithError("OpenSSL seal failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void openssl_open_loop(benchmark::State& state, bool base64) {
    const std::string text = text_of(static_cast<std::size_t>(state.range(0)));
    std::vector<unsigned char> envelope(16 + text.size() + 2);
    std::vector<unsigned char> plaintext(text.size() + 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    bool ok = EVP_EncryptInit_ex(ctx, EVP_aes_128_gcm(), nullptr, corvel::bench::key().data(),
                                 nullptr) == 1;
    ok &= openssl_seal_once(ctx, text, envelope.data());
    EVP_CIPHER_CTX_free(ctx);
    const std::string sealed = corvel::bench::openssl_sealed_text(text);
    ctx = EVP_CIPHER_CTX_new();
    ok &= EVP_DecryptInit_ex(ctx, EVP_aes_128_gcm(), nullptr, corvel::bench::key().data(),
                             nullptr) == 1;
    for (auto _ : state) {
        if (base64) {
            ok &= openssl_decode_envelope(sealed, text.size(), envelope.data());
        }
        ok &= openssl_open_once(ctx, envelope.data(), text.size(), plaintext.data());
        benchmark::DoNotOptimize(plaintext.data());
        benchmark::ClobberMemory();
    }
    EVP_CIPHER_CTX_free(ctx);
    if (!ok || std::memcmp(plaintext.data(), text.data(), text.size()) != 0) {
        state.SkipWithError("OpenSSL open failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void bm_openssl_seal(benchmark::State& state) {
    openssl_seal_loop(state, false);
}
void bm_openssl_open(benchmark::State& state) {
    openssl_open_loop(state, false);
}
void bm_openssl_seal_base64(benchmark::State& state) {
    openssl_seal_loop(state, true);
}
void bm_openssl_open_base64(benchmark::State& state) {
    openssl_open_loop(state, true);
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
BENCHMARK(bm_openssl_seal_base64)->Name("openssl_seal_base64")->Apply(sizes_to_1_mib);
BENCHMARK(bm_openssl_open_base64)->Name("openssl_open_base64")->Apply(sizes_to_1_mib);

}  // namespace
