// Seal and open: AES-SIV beside AES-128-GCM, both over the library's
// table-driven block function, and OpenSSL's EVP AES-128-SIV beside them, in
// the same run, with the associated data [3 bytes].
//
// In a siv build the SIV figures are the library's siv_encrypt / siv_decrypt,
// both stores fixed at compile time as the build ships them; in a gcm build
// they are the same engine with S2V through round_tables and counter mode
// through a second store generated here (held at run time). GCM is the
// library's gcm_encrypt / gcm_decrypt under round_tables in either build.
//
// OpenSSL's keyed context is made once and copied for every call, its
// cheapest per-call path (a fresh EVP_EncryptInit_ex2 also runs both key
// schedules). OpenSSL reads OPENSSL_ia32cap when it loads: run the program
// with the mask that bench_corvel gives its child for OpenSSL's portable path
// (see bench/README.md); each OpenSSL figure's label says which path it timed.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "build_constants.h"
#include "cipher/block_function.h"
#include "cipher/gcm.h"
#include "cipher/round_tables.h"
#include "cipher/siv_engine.h"
#include "tablegen/gen_round_tables.h"
#if CORVEL_MODE_SIV
#include "cipher/siv.h"
#endif

namespace {

const std::uint8_t iv[12] = {0x63, 0x6f, 0x72, 0x76, 0x65, 0x6c,
                             0x2d, 0x69, 0x76, 0x30, 0x30, 0x31};
const std::uint8_t aad[3] = {0x7a, 0x72, 0x31};
const corvel::siv_component ad[] = {{aad, sizeof aad}};
const unsigned char openssl_key[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                       12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                       23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

std::vector<std::uint8_t> text_of(std::int64_t n) {
    std::vector<std::uint8_t> text(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<std::uint8_t>('a' + i % 26);
    }
    return text;
}

std::uint32_t size32(const std::vector<std::uint8_t>& b) {
    return static_cast<std::uint32_t>(b.size());
}

void done(benchmark::State& state, int ok) {
    if (ok == 0) {
        state.SkipWithError("a seal or open failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

#if CORVEL_MODE_SIV

int siv_seal(const std::uint8_t* text, std::uint32_t length, std::uint8_t* v, std::uint8_t* ct) {
    return corvel::siv_encrypt(ad, 1, text, length, v, ct);
}
int siv_open(const std::uint8_t* v, const std::uint8_t* ct, std::uint32_t length,
             std::uint8_t* out) {
    return corvel::siv_decrypt(ad, 1, v, ct, length, out);
}
void siv_ctr_only(const std::uint8_t* v, const std::uint8_t* in, std::uint32_t length,
                  std::uint8_t* out) {
    corvel::siv_ctr(corvel::fixed_table_block<corvel::ctr_tables>{}, v, in, length, out);
}

#else

// The counter-mode store: masked tables of a fixed key, as the generator
// makes them.
const corvel::table_store& ctr_store() {
    static const auto store = [] {
        struct holder {
            corvel::table_store t;
        };
        auto h = std::make_unique<holder>();
        const std::uint8_t key[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
        corvel::table_randomness r;
        corvel::fill_os_random(&r, sizeof r);
        corvel::gen_round_tables(key, &r, h->t);
        return h;
    }();
    return store->t;
}

int siv_seal(const std::uint8_t* text, std::uint32_t length, std::uint8_t* v, std::uint8_t* ct) {
    return corvel::siv_encrypt_with(corvel::fixed_table_block<corvel::round_tables>{},
                                    corvel::table_block{&ctr_store()}, ad, 1, text, length, v, ct);
}
int siv_open(const std::uint8_t* v, const std::uint8_t* ct, std::uint32_t length,
             std::uint8_t* out) {
    return corvel::siv_decrypt_with(corvel::fixed_table_block<corvel::round_tables>{},
                                    corvel::table_block{&ctr_store()}, ad, 1, v, ct, length, out);
}
void siv_ctr_only(const std::uint8_t* v, const std::uint8_t* in, std::uint32_t length,
                  std::uint8_t* out) {
    corvel::siv_ctr(corvel::table_block{&ctr_store()}, v, in, length, out);
}

#endif

void bm_corvel_gcm_seal(benchmark::State& state) {
    const auto text = text_of(state.range(0));
    std::vector<std::uint8_t> ct(text.size());
    std::uint8_t tag[16];
    int ok = 1;
    for (auto _ : state) {
        ok &= corvel::gcm_encrypt(iv, sizeof iv, text.data(), size32(text), ct.data(), aad,
                                  sizeof aad, tag, sizeof tag) == 0;
        benchmark::DoNotOptimize(ct.data());
        benchmark::ClobberMemory();
    }
    done(state, ok);
}

void bm_corvel_gcm_open(benchmark::State& state) {
    const auto text = text_of(state.range(0));
    std::vector<std::uint8_t> ct(text.size()), out(text.size());
    std::uint8_t tag[16];
    int ok = corvel::gcm_encrypt(iv, sizeof iv, text.data(), size32(text), ct.data(), aad,
                                 sizeof aad, tag, sizeof tag) == 0;
    for (auto _ : state) {
        ok &= corvel::gcm_decrypt(iv, sizeof iv, ct.data(), size32(ct), out.data(), aad, sizeof aad,
                                  tag, sizeof tag) == 0;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    done(state, ok);
}

void bm_corvel_siv_seal(benchmark::State& state) {
    const auto text = text_of(state.range(0));
    std::vector<std::uint8_t> ct(text.size());
    std::uint8_t v[16];
    int ok = 1;
    for (auto _ : state) {
        ok &= siv_seal(text.data(), size32(text), v, ct.data()) == 0;
        benchmark::DoNotOptimize(ct.data());
        benchmark::ClobberMemory();
    }
    done(state, ok);
}

void bm_corvel_siv_open(benchmark::State& state) {
    const auto text = text_of(state.range(0));
    std::vector<std::uint8_t> ct(text.size()), out(text.size());
    std::uint8_t v[16];
    int ok = siv_seal(text.data(), size32(text), v, ct.data()) == 0;
    for (auto _ : state) {
        ok &= siv_open(v, ct.data(), size32(ct), out.data()) == 0;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    ok &= out == text;
    done(state, ok);
}

// The two halves of a seal, each alone: S2V over the text (the CMAC chain,
// one block after the other) and counter mode (the counter-run kernel).
void bm_corvel_siv_s2v(benchmark::State& state) {
    const auto text = text_of(state.range(0));
    std::uint8_t v[16];
    const corvel::fixed_table_block<corvel::round_tables> mac{};
    int ok = 1;
    for (auto _ : state) {
        ok &= corvel::s2v(mac, ad, 1, text.data(), size32(text), v) == 0;
        benchmark::DoNotOptimize(v);
        benchmark::ClobberMemory();
    }
    done(state, ok);
}

void bm_corvel_siv_ctr(benchmark::State& state) {
    const auto text = text_of(state.range(0));
    std::vector<std::uint8_t> ct(text.size());
    const std::uint8_t v[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (auto _ : state) {
        siv_ctr_only(v, text.data(), size32(text), ct.data());
        benchmark::DoNotOptimize(ct.data());
        benchmark::ClobberMemory();
    }
    done(state, 1);
}

// openssl_path names the dispatch OpenSSL took, as far as this process can
// tell: the capability mask it was started with, if any.
const char* openssl_path() {
    return std::getenv("OPENSSL_ia32cap") != nullptr ? "OPENSSL_ia32cap masked"
                                                     : "default dispatch";
}

// A keyed AES-128-SIV context of OpenSSL for one direction, or null.
EVP_CIPHER_CTX* openssl_keyed(bool encrypt) {
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-128-SIV", nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const int ok =
        cipher != nullptr && ctx != nullptr &&
        EVP_CipherInit_ex2(ctx, cipher, openssl_key, nullptr, encrypt ? 1 : 0, nullptr) == 1;
    EVP_CIPHER_free(cipher);
    if (ok == 0) {
        EVP_CIPHER_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

// openssl_seal copies the keyed context and seals text into ct and v.
int openssl_seal(const EVP_CIPHER_CTX* keyed, EVP_CIPHER_CTX* ctx,
                 const std::vector<std::uint8_t>& text, std::uint8_t* ct, std::uint8_t* v) {
    int n = 0;
    int ok = EVP_CIPHER_CTX_copy(ctx, keyed);
    ok &= EVP_EncryptUpdate(ctx, nullptr, &n, aad, sizeof aad);
    ok &= EVP_EncryptUpdate(ctx, ct, &n, text.data(), static_cast<int>(text.size()));
    ok &= EVP_EncryptFinal_ex(ctx, ct + n, &n);
    ok &= EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, v);
    return ok;
}

void bm_openssl_siv_seal(benchmark::State& state) {
    const auto text = text_of(state.range(0));
    std::vector<std::uint8_t> ct(text.size() + 16);
    std::uint8_t v[16];
    EVP_CIPHER_CTX* keyed = openssl_keyed(true);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int ok = keyed != nullptr && ctx != nullptr;
    for (auto _ : state) {
        ok &= openssl_seal(keyed, ctx, text, ct.data(), v);
        benchmark::DoNotOptimize(ct.data());
        benchmark::ClobberMemory();
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_CTX_free(keyed);
    state.SetLabel(openssl_path());
    done(state, ok);
}

void bm_openssl_siv_open(benchmark::State& state) {
    const auto text = text_of(state.range(0));
    std::vector<std::uint8_t> ct(text.size() + 16), out(text.size() + 16);
    std::uint8_t v[16];
    EVP_CIPHER_CTX* sealer = openssl_keyed(true);
    EVP_CIPHER_CTX* keyed = openssl_keyed(false);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int ok = sealer != nullptr && keyed != nullptr && ctx != nullptr &&
             openssl_seal(sealer, ctx, text, ct.data(), v) == 1;
    for (auto _ : state) {
        int n = 0;
        ok &= EVP_CIPHER_CTX_copy(ctx, keyed);
        ok &= EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, 16, v);
        ok &= EVP_DecryptUpdate(ctx, nullptr, &n, aad, sizeof aad);
        ok &= EVP_DecryptUpdate(ctx, out.data(), &n, ct.data(), static_cast<int>(text.size()));
        ok &= EVP_DecryptFinal_ex(ctx, out.data() + n, &n);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    ok &= std::memcmp(out.data(), text.data(), text.size()) == 0;
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_CTX_free(keyed);
    EVP_CIPHER_CTX_free(sealer);
    state.SetLabel(openssl_path());
    done(state, ok);
}

#define CORVEL_SIZES ->Arg(16)->Arg(749)->Arg(4096)->Arg(65536)
BENCHMARK(bm_corvel_gcm_seal) CORVEL_SIZES;
BENCHMARK(bm_corvel_siv_seal) CORVEL_SIZES;
BENCHMARK(bm_openssl_siv_seal) CORVEL_SIZES;
BENCHMARK(bm_corvel_gcm_open) CORVEL_SIZES;
BENCHMARK(bm_corvel_siv_open) CORVEL_SIZES;
BENCHMARK(bm_openssl_siv_open) CORVEL_SIZES;
BENCHMARK(bm_corvel_siv_s2v) CORVEL_SIZES;
BENCHMARK(bm_corvel_siv_ctr) CORVEL_SIZES;

}  // namespace
