// The costs of key rotation, through the exports: an open of a text that
// opens under neither key (a changed tag), and in a rotation build
// (CORVEL_PREVIOUS_KEY_FILE) an open of a text sealed under the previous key,
// which the build key's open refuses first. An open of a text of the build
// key is corvel_open (bench_gcm.cpp), timed in both kinds of build. The
// previous texts are sealed by OpenSSL under the previous key file.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "build_constants.h"
#include "corvel.h"
#include "encoding/base64.h"

#if CORVEL_HAS_PREVIOUS
#include <openssl/evp.h>

#include "common/secure_clear.h"
#include "tablegen/gen_round_tables.h"
#endif

namespace {

using corvel::bench::text_of;

// open_loop_of times zr_decrypt of sealed, which must give want.
void open_loop_of(benchmark::State& state, const std::string& sealed, const std::string& want,
                  std::int32_t length) {
    for (auto _ : state) {
        char* opened = zr_decrypt(sealed.c_str(), length);
        benchmark::DoNotOptimize(opened);
        if (opened == nullptr || want != opened) {
            state.SkipWithError("zr_decrypt gave another result");
        }
        FreeDLL();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// A text whose tag has one bit changed: it opens under neither key.
void bm_corvel_open_failed(benchmark::State& state) {
    const std::string text = text_of(static_cast<std::size_t>(state.range(0)));
    std::string sealed;
    if (const char* s = zr_encrypt(text.c_str())) {
        sealed = s;
    }
    FreeDLL();
    sealed[2] = sealed[2] == 'A' ? 'B' : 'A';
    open_loop_of(state, sealed, "", static_cast<std::int32_t>(text.size()));
}
BENCHMARK(bm_corvel_open_failed)->Name("corvel_open_failed")->Arg(16)->Arg(749)->Arg(65536);

#if CORVEL_HAS_PREVIOUS
// The sealed text of text under the previous key, mode, IV and AAD, made by
// OpenSSL: the library's own engines are not called here, so that the
// benchmark binary calls them as the library does.
std::string previous_sealed_text(const std::string& text) {
    const bool siv = CORVEL_PREVIOUS_MODE_SIV != 0;
    corvel::bench::bytes key(siv ? corvel::siv_key_size : corvel::gcm_key_size);
    std::string error;
    if (!corvel::read_key_file(CORVEL_BENCH_PREVIOUS_KEY_FILE, key.data(), key.size(), error)) {
        return "";
    }
    const corvel::bench::bytes iv =
        siv ? corvel::bench::bytes{} : corvel::bench::from_hex(CORVEL_BENCH_PREVIOUS_IV);
    const corvel::bench::bytes aad = corvel::bench::from_hex(CORVEL_BENCH_PREVIOUS_AAD);
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, siv ? "AES-128-SIV" : "AES-128-GCM", nullptr);
    const corvel::bench::bytes envelope =
        corvel::bench::openssl_envelope(cipher, key, iv, aad, text);
    EVP_CIPHER_free(cipher);
    corvel::secure_clear(key.data(), key.size());
    if (envelope.empty()) {
        return "";
    }
    return corvel::base64_encode(envelope.data(), static_cast<std::uint32_t>(envelope.size()));
}

void bm_corvel_open_previous(benchmark::State& state) {
    const std::string text = text_of(static_cast<std::size_t>(state.range(0)));
    open_loop_of(state, previous_sealed_text(text), text, static_cast<std::int32_t>(text.size()));
}
BENCHMARK(bm_corvel_open_previous)->Name("corvel_open_previous")->Arg(16)->Arg(749)->Arg(65536);
#endif

}  // namespace
