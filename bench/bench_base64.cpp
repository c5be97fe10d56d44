// Base64 over 64 KiB of random bytes: the library's encoder and decoder beside
// OpenSSL's EVP_EncodeBlock and EVP_DecodeBlock (same machine, same run, same
// input), the library once per kernel this processor has.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "encoding/base64.h"
#include "platform/kernel_table.h"

namespace {

// Measures Base64 throughput in both directions on one fixed 64 KiB input, for two library kernels
// and for OpenSSL. The input and its encoded text are built on first use and then shared, so every
// benchmark works on the same data. A library benchmark first passes through use_kernel, and
// returns without timing anything if its kernel is missing. Output buffers are allocated before
// the timed loops, which leaves only the conversion inside them.
constexpr std::size_t input_size = 64 * 1024;

const std::vector<std::uint8_t>& input_bytes() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> b(input_size);
        // The constant seed gives the same bytes in every run, so figures from separate runs
        // compare.
        std::mt19937 rng(64);
        for (auto& v : b) {
            v = static_cast<std::uint8_t>(rng());
        }
        return b;
    }();
    return bytes;
}

// The library's encoder makes the text that both decoders read. 65536 is 3 * 21845 + 1, so the
// text has 4 * 21846 = 87384 characters and ends in two padding characters.
const std::string& input_text() {
    static const std::string text =
        corvel::base64_encode(input_bytes().data(), static_cast<std::uint32_t>(input_size));
    return text;
}

// Selects k for the run, or skips it where this processor lacks k.
bool use_kernel(benchmark::State& state, corvel::base64_kernel k) {
    // On false the caller must return before its loop, since the state is already marked as
    // skipped.
    if (!corvel::kernel_available(k)) {
        state.SkipWithError("kernel not available on this processor");
        return false;
    }
    corvel::pin_kernel(k);
    return true;
}

void bm_corvel_base64_encode(benchmark::State& state, corvel::base64_kernel k) {
    if (!use_kernel(state, k)) {
        return;
    }
    const auto& in = input_bytes();
    std::vector<char> out(corvel::base64_encoded_size(in.size()));
    for (auto _ : state) {
        corvel::base64_encode_to(in.data(), in.size(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}
BENCHMARK_CAPTURE(bm_corvel_base64_encode, portable, corvel::base64_kernel::portable);
BENCHMARK_CAPTURE(bm_corvel_base64_encode, ssse3, corvel::base64_kernel::ssse3);

void bm_openssl_encode_block(benchmark::State& state) {
    const auto& in = input_bytes();
    // EVP_EncodeBlock writes a terminating NUL after the text, hence one byte more than the
    // encoded size.
    std::vector<unsigned char> out(corvel::base64_encoded_size(in.size()) + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            EVP_EncodeBlock(out.data(), in.data(), static_cast<int>(in.size())));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}
BENCHMARK(bm_openssl_encode_block);

void bm_corvel_base64_decode(benchmark::State& state, corvel::base64_kernel k) {
    if (!use_kernel(state, k)) {
        return;
    }
    const auto& text = input_text();
    // 87384 / 4 * 3 + 2 gives 65540 bytes, which covers the 65536 decoded ones.
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 2);
    for (auto _ : state) {
        benchmark::DoNotOptimize(corvel::base64_decode_to(text.data(), text.size(), out.data()));
        benchmark::ClobberMemory();
    }
    // Counts decoded bytes, not characters read, so decoding and encoding rates share one unit.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input_size));
}
BENCHMARK_CAPTURE(bm_corvel_base64_decode, portable, corvel::base64_kernel::portable);
BENCHMARK_CAPTURE(bm_corvel_base64_decode, ssse3, corvel::base64_kernel::ssse3);

void bm_openssl_decode_block(benchmark::State& state) {
    const auto& text = input_text();
    // EVP_DecodeBlock writes three bytes for every four characters, padding included: 65538 here,
    // two more than the input had.
    std::vector<unsigned char> out(text.size() / 4 * 3 + 2);
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    for (auto _ : state) {
        benchmark::DoNotOptimize(EVP_DecodeBlock(out.data(), in, static_cast<int>(text.size())));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input_size));
}
BENCHMARK(bm_openssl_decode_block);

}  // namespace
