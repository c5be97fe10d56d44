// Paired timing of whole calls: the library's seal (or open) and OpenSSL's
// (its AES-128-GCM and its Base64) in alternating batches, so that a slow
// stretch of a shared machine falls on both sides of each ratio. Google
// Benchmark's repetitions last tenths of a second each; a batch here lasts
// about a millisecond, and the order within a pair alternates.
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "corvel.h"

namespace corvel::bench {

namespace {

using clock_type = std::chrono::steady_clock;

// One side of a pair: calls it count times and returns false on a failure.
struct side {
    virtual ~side() = default;
    virtual bool call() = 0;
};

struct corvel_seal final : side {
    std::string text;
    bool call() override {
        const char* sealed = zr_encrypt(text.c_str());
        const bool ok = sealed != nullptr;
        FreeDLL();
        return ok;
    }
};

struct corvel_open final : side {
    std::string sealed;
    std::int32_t length = 0;
    bool call() override {
        const char* opened = zr_decrypt(sealed.c_str(), length);
        const bool ok = opened != nullptr && (length == 0 || opened[0] != '\0');
        FreeDLL();
        return ok;
    }
};

struct openssl_seal final : side {
    std::string text;
    EVP_CIPHER_CTX* ctx = nullptr;
    std::vector<unsigned char> envelope, encoded;
    bool call() override {
        return openssl_seal_once(ctx, text, envelope.data()) &&
               openssl_encode_envelope(envelope.data(), envelope.size(), encoded.data());
    }
};

struct openssl_open final : side {
    std::string sealed;
    std::size_t length = 0;
    EVP_CIPHER_CTX* ctx = nullptr;
    std::vector<unsigned char> envelope, plaintext;
    bool call() override {
        return openssl_decode_envelope(sealed, length, envelope.data()) &&
               openssl_open_once(ctx, envelope.data(), length, plaintext.data());
    }
};

double batch_ns(side& s, long count, bool& ok) {
    const auto start = clock_type::now();
    for (long i = 0; i < count; ++i) {
        ok &= s.call();
    }
    return std::chrono::duration<double, std::nano>(clock_type::now() - start).count();
}

double quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

// pair_up prints one line: the two sides' median ns per call, and the
// median and quartiles of the per-pair ratios ours / theirs.
bool pair_up(const char* what, side& ours, side& theirs, int rounds) {
    bool ok = true;
    long count = 1;
    while (batch_ns(ours, count, ok) < 1e6 && count < (1L << 24)) {
        count *= 2;
    }
    std::vector<double> a, b, ratio;
    for (int r = 0; r < rounds; ++r) {
        double ta = 0;
        double tb = 0;
        if (r % 2 == 0) {
            ta = batch_ns(ours, count, ok);
            tb = batch_ns(theirs, count, ok);
        } else {
            tb = batch_ns(theirs, count, ok);
            ta = batch_ns(ours, count, ok);
        }
        a.push_back(ta / static_cast<double>(count));
        b.push_back(tb / static_cast<double>(count));
        ratio.push_back(ta / tb);
    }
    std::printf("  %-14s %11.1f %11.1f %8.3f   %.3f-%.3f\n", what, quantile(a, 0.5),
                quantile(b, 0.5), quantile(ratio, 0.5), quantile(ratio, 0.25),
                quantile(ratio, 0.75));
    return ok;
}

}  // namespace

int run_paired(int rounds) {
    std::printf("paired batches (%d pairs each): ns per call, median ratio and its quartiles\n",
                rounds);
    std::printf("  %-14s %11s %11s %8s   %s\n", "", "corvel", "OpenSSL", "ratio", "quartiles");
    bool ok = true;
    std::vector<std::int64_t> sizes(std::begin(text_sizes), std::end(text_sizes));
    sizes.push_back(large_text_size);
    for (std::int64_t size : sizes) {
        const std::string text = text_of(static_cast<std::size_t>(size));
        const std::string sealed = openssl_sealed_text(text);
        corvel_seal cs;
        cs.text = text;
        openssl_seal os;
        os.text = text;
        os.ctx = EVP_CIPHER_CTX_new();
        ok &= EVP_EncryptInit_ex(os.ctx, EVP_aes_128_gcm(), nullptr, key().data(), nullptr) == 1;
        os.envelope.resize(16 + text.size());
        os.encoded.resize(sealed.size() + 1);
        ok &= pair_up(("seal/" + std::to_string(size)).c_str(), cs, os, rounds);
        corvel_open co;
        co.sealed = sealed;
        co.length = static_cast<std::int32_t>(size);
        openssl_open oo;
        oo.sealed = sealed;
        oo.length = text.size();
        oo.ctx = EVP_CIPHER_CTX_new();
        ok &= EVP_DecryptInit_ex(oo.ctx, EVP_aes_128_gcm(), nullptr, key().data(), nullptr) == 1;
        oo.envelope.resize(16 + text.size() + 2);
        oo.plaintext.resize(text.size() + 16);
        ok &= pair_up(("open/" + std::to_string(size)).c_str(), co, oo, rounds);
        ok &= std::memcmp(oo.plaintext.data(), text.data(), text.size()) == 0;
        EVP_CIPHER_CTX_free(os.ctx);
        EVP_CIPHER_CTX_free(oo.ctx);
    }
    if (!ok) {
        std::printf("a call FAILED\n");
    }
    return ok ? 0 : 1;
}

}  // namespace corvel::bench
