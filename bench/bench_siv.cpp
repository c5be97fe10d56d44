// Seal and open: AES-SIV beside AES-128-GCM, both over the library's
// table-driven block function, and OpenSSL's EVP AES-128-SIV beside them, in
// the same run. GCM is the library's gcm_encrypt / gcm_decrypt (under
// round_tables); SIV is the engine as a siv build binds it, S2V through
// round_tables and counter mode through a second store generated here, with
// the associated data [3 bytes]. SIV takes one CMAC block call and one counter
// block call per 16 bytes, GCM one block call and one GHASH step.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "cipher/block_function.h"
#include "cipher/gcm.h"
#include "cipher/round_tables.h"
#include "cipher/siv_engine.h"
#include "tablegen/gen_round_tables.h"

namespace {

const std::uint8_t iv[12] = {0x63, 0x6f, 0x72, 0x76, 0x65, 0x6c,
                             0x2d, 0x69, 0x76, 0x30, 0x30, 0x31};
const std::uint8_t aad[3] = {0x7a, 0x72, 0x31};
const corvel::siv_component ad[] = {{aad, sizeof aad}};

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

std::vector<std::uint8_t> text_of(std::int64_t n) {
    std::vector<std::uint8_t> text(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<std::uint8_t>('a' + i % 26);
    }
    return text;
}

void done(benchmark::State& state, int ok) {
    if (ok == 0) {
        state.SkipWithError("a seal or open failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void bm_corvel_gcm_seal(benchmark::State& state) {
    const auto text = text_of(state.range(0));
    std::vector<std::uint8_t> ct(text.size());
    std::uint8_t tag[16];
    int ok = 1;
    for (auto _ : state) {
        ok &=
            corvel::gcm_encrypt(iv, sizeof iv, text.data(), static_cast<std::uint32_t>(text.size()),
                                ct.data(), aad, sizeof aad, tag, sizeof tag) == 0;
        benchmark::DoNotOptimize(ct.data());
        benchmark::ClobberMemory();
    }
    done(state, ok);
}

void bm_corvel_gcm_open(benchmark::State& state) {
    const auto text = text_of(state.range(0));
    std::vector<std::uint8_t> ct(text.size()), out(text.size());
    std::uint8_t tag[16];
    int ok =
        corvel::gcm_encrypt(iv, sizeof iv, text.data(), static_cast<std::uint32_t>(text.size()),
                            ct.data(), aad, sizeof aad, tag, sizeof tag) == 0;
    for (auto _ : state) {
        ok &= corvel::gcm_decrypt(iv, sizeof iv, ct.data(), static_cast<std::uint32_t>(ct.size()),
                                  out.data(), aad, sizeof aad, tag, sizeof tag) == 0;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    done(state, ok);
}

void bm_corvel_siv_seal(benchmark::State& state) {
    const auto text = text_of(state.range(0));
    std::vector<std::uint8_t> ct(text.size());
    std::uint8_t v[16];
    const corvel::fixed_table_block<corvel::round_tables> mac{};
    const corvel::table_block ctr{&ctr_store()};
    int ok = 1;
    for (auto _ : state) {
        ok &= corvel::siv_encrypt_with(mac, ctr, ad, 1, text.data(),
                                       static_cast<std::uint32_t>(text.size()), v, ct.data()) == 0;
        benchmark::DoNotOptimize(ct.data());
        benchmark::ClobberMemory();
    }
    done(state, ok);
}

void bm_corvel_siv_open(benchmark::State& state) {
    const auto text = text_of(state.range(0));
    std::vector<std::uint8_t> ct(text.size()), out(text.size());
    std::uint8_t v[16];
    const corvel::fixed_table_block<corvel::round_tables> mac{};
    const corvel::table_block ctr{&ctr_store()};
    int ok = corvel::siv_encrypt_with(mac, ctr, ad, 1, text.data(),
                                      static_cast<std::uint32_t>(text.size()), v, ct.data()) == 0;
    for (auto _ : state) {
        ok &= corvel::siv_decrypt_with(mac, ctr, ad, 1, v, ct.data(),
                                       static_cast<std::uint32_t>(ct.size()), out.data()) == 0;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    done(state, ok);
}

// OpenSSL's AES-128-SIV takes its key for every seal (it cannot be
// reinitialised without one), so each seal includes its two key schedules.
void bm_openssl_evp_aes_128_siv_seal(benchmark::State& state) {
    const unsigned char key[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                   17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
    const auto text = text_of(state.range(0));
    std::vector<std::uint8_t> ct(text.size() + 16);
    unsigned char v[16];
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-128-SIV", nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int ok = 1;
    for (auto _ : state) {
        int n = 0;
        ok &= EVP_EncryptInit_ex2(ctx, cipher, key, nullptr, nullptr);
        ok &= EVP_EncryptUpdate(ctx, nullptr, &n, aad, sizeof aad);
        ok &= EVP_EncryptUpdate(ctx, ct.data(), &n, text.data(), static_cast<int>(text.size()));
        ok &= EVP_EncryptFinal_ex(ctx, ct.data() + n, &n);
        ok &= EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, v);
        benchmark::DoNotOptimize(ct.data());
        benchmark::ClobberMemory();
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    done(state, ok);
}

#define CORVEL_SIZES ->Arg(16)->Arg(64)->Arg(256)->Arg(749)->Arg(4096)
BENCHMARK(bm_corvel_gcm_seal) CORVEL_SIZES;
BENCHMARK(bm_corvel_siv_seal) CORVEL_SIZES;
BENCHMARK(bm_corvel_gcm_open) CORVEL_SIZES;
BENCHMARK(bm_corvel_siv_open) CORVEL_SIZES;
BENCHMARK(bm_openssl_evp_aes_128_siv_seal) CORVEL_SIZES;

}  // namespace
