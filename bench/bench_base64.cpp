// Base64 beside OpenSSL's EVP_EncodeBlock and EVP_DecodeBlock in one run: the
// library's encoder and decoder once per kernel this processor has (a kernel
// it lacks is reported as skipped), at 16 B, 765 B (the envelope of a
// 749-byte text), 4 KiB and 64 KiB of random bytes and at their encodings.
// Before timing it checks that every kernel and OpenSSL agree on every
// input. Afterwards it prints, per size and direction, each side's median
// time per call, the spread of its repetitions ((max - min) / median) and
// the ratio of the medians, corvel / OpenSSL.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "encoding/base64.h"
#include "platform/kernel_table.h"

namespace {

constexpr std::size_t sizes[] = {16, 765, 4096, 65536};

struct kernel_name {
    const char* kernel;
    const char* name;
};

constexpr kernel_name kernels[] = {
    {"portable", "portable"}, {"ssse3", "ssse3"}, {"avx2", "avx2"}, {"avx512_vbmi", "avx512_vbmi"}};

std::vector<std::uint8_t> bytes_of(std::size_t n) {
    std::vector<std::uint8_t> b(n);
    std::mt19937 rng(static_cast<std::uint32_t>(n));
    for (auto& v : b) {
        v = static_cast<std::uint8_t>(rng());
    }
    return b;
}

std::string text_of(const std::vector<std::uint8_t>& b) {
    return corvel::base64_encode(b.data(), static_cast<std::uint32_t>(b.size()));
}

void corvel_encode(benchmark::State& state, const char* k, std::size_t n) {
    corvel::pin_kernel(corvel::kernel_op::base64, k);
    const auto in = bytes_of(n);
    std::vector<char> out(corvel::base64_encoded_size(n));
    for (auto _ : state) {
        corvel::base64_encode_to(in.data(), in.size(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    if (std::string(corvel::kernel_name(corvel::active_kernels(), corvel::kernel_op::base64)) !=
        k) {
        state.SkipWithError("another kernel ran");
    }
}

void corvel_decode(benchmark::State& state, const char* k, std::size_t n) {
    corvel::pin_kernel(corvel::kernel_op::base64, k);
    const std::string text = text_of(bytes_of(n));
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 2);
    for (auto _ : state) {
        benchmark::DoNotOptimize(corvel::base64_decode_to(text.data(), text.size(), out.data()));
        benchmark::ClobberMemory();
    }
    if (std::string(corvel::kernel_name(corvel::active_kernels(), corvel::kernel_op::base64)) !=
        k) {
        state.SkipWithError("another kernel ran");
    }
}

void openssl_encode(benchmark::State& state, std::size_t n) {
    const auto in = bytes_of(n);
    std::vector<unsigned char> out(corvel::base64_encoded_size(n) + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(EVP_EncodeBlock(out.data(), in.data(), static_cast<int>(n)));
        benchmark::ClobberMemory();
    }
}

void openssl_decode(benchmark::State& state, std::size_t n) {
    const std::string text = text_of(bytes_of(n));
    std::vector<unsigned char> out(text.size() / 4 * 3 + 2);
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    for (auto _ : state) {
        benchmark::DoNotOptimize(EVP_DecodeBlock(out.data(), in, static_cast<int>(text.size())));
        benchmark::ClobberMemory();
    }
}

// Every kernel and OpenSSL give the same text for each input, and decode it
// back to the input.
bool all_agree() {
    bool ok = true;
    for (const std::size_t n : sizes) {
        const auto in = bytes_of(n);
        std::string expected(corvel::base64_encoded_size(n) + 1, '\0');
        const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(expected.data()),
                                           in.data(), static_cast<int>(n));
        expected.resize(static_cast<std::size_t>(length));
        for (const kernel_name& k : kernels) {
            if (!corvel::kernel_available(corvel::kernel_op::base64, k.kernel)) {
                continue;
            }
            corvel::pin_kernel(corvel::kernel_op::base64, k.kernel);
            const std::string text = text_of(in);
            const std::string back = corvel::base64_decode(text);
            if (text != expected || back != std::string(in.begin(), in.end())) {
                std::fprintf(stderr, "%s disagrees with OpenSSL at %zu bytes\n", k.name, n);
                ok = false;
            }
        }
    }
    return ok;
}

// The repetitions' times per call (ns) of each benchmark, by name.
class collecting_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (!run.error_occurred && run.run_type == Run::RT_Iteration) {
                times[run.run_name.str()].push_back(run.GetAdjustedCPUTime());
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, std::vector<double>> times;
};

struct summary {
    double median = 0;
    double spread = 0;  // (max - min) / median
};

summary summarise(std::vector<double> t) {
    summary s;
    if (t.empty()) {
        return s;
    }
    std::sort(t.begin(), t.end());
    const std::size_t m = t.size() / 2;
    s.median = t.size() % 2 == 1 ? t[m] : (t[m - 1] + t[m]) / 2;
    s.spread = s.median > 0 ? (t.back() - t.front()) / s.median : 0;
    return s;
}

std::string name_of(const char* direction, const char* who, std::size_t n) {
    return std::string(direction) + "/" + who + "/" + std::to_string(n);
}

}  // namespace

int main(int argc, char** argv) {
    if (!all_agree()) {
        return 1;
    }
    // Repetitions by default, in a random order across all benchmarks, so
    // that a slow stretch of a shared machine falls on both sides alike.
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=9";
    char interleaving[] = "--benchmark_enable_random_interleaving=true";
    bool has_repetitions = false;
    for (int i = 1; i < argc; ++i) {
        has_repetitions |= std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
    }
    if (!has_repetitions) {
        args.push_back(repetitions);
    }
    args.push_back(interleaving);
    int n_args = static_cast<int>(args.size());
    benchmark::Initialize(&n_args, args.data());

    for (const std::size_t n : sizes) {
        benchmark::RegisterBenchmark(name_of("encode", "openssl", n).c_str(), openssl_encode, n);
        benchmark::RegisterBenchmark(name_of("decode", "openssl", n).c_str(), openssl_decode, n);
        for (const kernel_name& k : kernels) {
            if (!corvel::kernel_available(corvel::kernel_op::base64, k.kernel)) {
                continue;
            }
            benchmark::RegisterBenchmark(name_of("encode", k.name, n).c_str(), corvel_encode,
                                         k.kernel, n);
            benchmark::RegisterBenchmark(name_of("decode", k.name, n).c_str(), corvel_decode,
                                         k.kernel, n);
        }
    }
    collecting_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nns per call: median (spread of the repetitions); ratio corvel / OpenSSL\n");
    for (const kernel_name& k : kernels) {
        if (!corvel::kernel_available(corvel::kernel_op::base64, k.kernel)) {
            std::printf("kernel %s: skipped, not available on this processor\n", k.name);
        }
    }
    std::printf("%-7s %6s  %-12s %18s %18s %7s\n", "", "bytes", "kernel", "corvel", "OpenSSL",
                "ratio");
    for (const char* direction : {"encode", "decode"}) {
        for (const std::size_t n : sizes) {
            const summary theirs = summarise(reporter.times[name_of(direction, "openssl", n)]);
            for (const kernel_name& k : kernels) {
                const auto it = reporter.times.find(name_of(direction, k.name, n));
                if (it == reporter.times.end() || theirs.median <= 0) {
                    continue;
                }
                const summary ours = summarise(it->second);
                std::printf("%-7s %6zu  %-12s %9.1f (%4.1f %%) %9.1f (%4.1f %%) %7.3f\n", direction,
                            n, k.name, ours.median, 100 * ours.spread, theirs.median,
                            100 * theirs.spread, ours.median / theirs.median);
            }
        }
    }
    benchmark::Shutdown();
    return 0;
}
