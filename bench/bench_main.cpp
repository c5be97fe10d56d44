// The benchmark program: every benchmark of the library beside OpenSSL in
// one run, then the ratios library / OpenSSL of their medians.
//
// OpenSSL runs twice: in this process with its default dispatch (AES-NI,
// carry-less multiply), and in a child process started with
// OPENSSL_ia32cap masking AES-NI, PCLMULQDQ, SSSE3, AVX and their successors,
// which gives the portable path that a processor without them would take.
// Before timing anything the program checks that the library, OpenSSL and
// the child seal every text alike, and afterwards that the child was slower.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "corvel.h"
#include "platform/kernel_table.h"
#include "tablegen/gen_round_tables.h"

namespace {

using medians = std::map<std::string, double>;

// Nanoseconds per item where a benchmark counts items (blocks), else per
// iteration (one seal or open), from the median of the repetitions (or the
// one run when there are none).
class collecting_reporter : public benchmark::ConsoleReporter {
public:
    explicit collecting_reporter(bool quiet) : quiet_(quiet) {}
    bool ReportContext(const Context& context) override {
        return quiet_ ? true : ConsoleReporter::ReportContext(context);
    }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (!median && !single) {
                continue;
            }
            double ns = run.GetAdjustedCPUTime();
            const auto items = run.counters.find("items_per_second");
            if (items != run.counters.end() && items->second.value > 0) {
                ns = 1e9 / items->second.value;
            }
            results[run.run_name.str()] = ns;
        }
        if (!quiet_) {
            ConsoleReporter::ReportRuns(runs);
        }
    }
    medians results;

private:
    bool quiet_;
};

const char* const child_flag = "--openssl-portable-child";

// The repetitions of all benchmarks run in a random order rather than each
// benchmark's back to back, in this process and in the child, so that a
// stretch of time when the machine runs slow falls on the library and
// OpenSSL alike instead of on one of them.
char random_interleaving[] = "--benchmark_enable_random_interleaving=true";
const char* const portable_mask = "~0x1200020200000000:~0x60000000020";

std::vector<std::string> sealed_texts_by_openssl() {
    std::vector<std::string> out;
    for (std::int64_t n : corvel::bench::text_sizes) {
        out.push_back(corvel::bench::openssl_sealed_text(
            corvel::bench::text_of(static_cast<std::size_t>(n))));
    }
    return out;
}

// The child: OpenSSL's benchmarks alone, and its sealed texts, as lines the
// parent reads: "sealed SIZE TEXT" and "median NAME NS".
int run_child(int argc, char** argv) {
    const auto sealed = sealed_texts_by_openssl();
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        std::printf("sealed %lld %s\n", static_cast<long long>(corvel::bench::text_sizes[i]),
                    sealed[i].c_str());
    }
    std::vector<char*> args(argv, argv + argc);
    args.push_back(random_interleaving);
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    collecting_reporter reporter(true);
    benchmark::RunSpecifiedBenchmarks(&reporter, "^openssl_");
    for (const auto& [name, ns] : reporter.results) {
        std::printf("median %s %.3f\n", name.c_str(), ns);
    }
    return 0;
}

struct child_result {
    bool ran = false;
    std::vector<std::string> sealed;
    medians results;
};

child_result run_portable_child(const char* self, const std::vector<std::string>& forwarded) {
    child_result child;
    std::string command = "'";
    command.append(self).append("' ").append(child_flag);
    for (const std::string& flag : forwarded) {
        command.append(" '").append(flag).append("'");
    }
    // OpenSSL reads its capability mask when it loads; this process has long
    // since loaded it, so only the child sees the mask.
    setenv("OPENSSL_ia32cap", portable_mask, 1);
    std::FILE* pipe = popen(command.c_str(), "r");
    unsetenv("OPENSSL_ia32cap");
    if (pipe == nullptr) {
        return child;
    }
    char line[1 << 17];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        char name[256];
        char text[1 << 17];
        long long size = 0;
        double ns = 0;
        if (std::sscanf(line, "sealed %lld %131071s", &size, text) == 2) {
            child.sealed.emplace_back(text);
        } else if (std::sscanf(line, "median %255s %lf", name, &ns) == 2) {
            child.results[name] = ns;
        }
    }
    child.ran = pclose(pipe) == 0;
    return child;
}

// lower_of merges two runs of the child: both must have run and sealed
// alike; each figure is the lower of the two.
child_result lower_of(const child_result& a, const child_result& b) {
    child_result merged;
    merged.ran = a.ran && b.ran;
    merged.sealed = a.sealed == b.sealed ? a.sealed : std::vector<std::string>{};
    merged.results = a.results;
    for (const auto& [name, ns] : b.results) {
        const auto it = merged.results.find(name);
        if (it == merged.results.end() || ns < it->second) {
            merged.results[name] = ns;
        }
    }
    return merged;
}

// The runs of blocks the GHASH benchmarks time, as their names end.
const char* const ghash_block_counts[] = {"3", "16", "256", "4096"};

// fix_heap settles glibc's heap for the whole run. Left to itself, glibc
// raises its mmap and trim thresholds the first time a block it had mapped is
// freed (a 1 MiB text's buffers), so that a 64 KiB seal is timed with the
// heap returned to the system after every call (about 40 page faults) or not,
// depending on whether a 1 MiB benchmark ran before it. "default" fixes the
// thresholds at glibc's defaults (128 KiB), what a host gets that has never
// freed a mapped block; "kept" at 64 MiB, what a host gets that tunes them.
bool fix_heap(const std::string& mode) {
#if defined(__GLIBC__)
    const int threshold = mode == "default" ? 128 * 1024 : mode == "kept" ? 64 << 20 : 0;
    return threshold != 0 && mallopt(M_MMAP_THRESHOLD, threshold) == 1 &&
           mallopt(M_TRIM_THRESHOLD, threshold) == 1;
#else
    return mode == "default";
#endif
}

double find(const medians& m, const std::string& name) {
    const auto it = m.find(name);
    return it == m.end() ? 0 : it->second;
}

void row(const char* what, double ours, double other, const char* target) {
    if (ours > 0 && other > 0) {
        std::printf("  %-44s %11.1f %11.1f %8.3f   %s\n", what, ours, other, ours / other, target);
    } else {
        std::printf("  %-44s %11s %11s %8s   %s\n", what, "-", "-", "-", target);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], child_flag) == 0) {
        argv[1] = argv[0];
        return run_child(argc - 1, argv + 1);
    }
    // --paired[=ROUNDS]: whole calls in alternating batches beside OpenSSL's,
    // instead of the benchmarks (with --kernels=SET and --heap=MODE).
    int paired_rounds = 0;

    // Repetitions by default, so that every figure is a median. --kernels=SET
    // pins a kernel set of platform/kernel_table.h for the library's side.
    std::vector<char*> args(argv, argv + 1);
    std::vector<std::string> forwarded;
    bool repetitions = false;
    const std::string kernels_flag = "--kernels=";
    const std::string heap_flag = "--heap=";
    std::string heap = "default";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind(kernels_flag, 0) == 0) {
            const corvel::kernel_record* set =
                corvel::kernel_set_named(a.substr(kernels_flag.size()));
            if (set == nullptr || !corvel::pin_kernel_set(*set)) {
                std::fprintf(stderr, "kernel set %s unknown or not available here\n",
                             a.c_str() + kernels_flag.size());
                return 2;
            }
            std::printf("kernel set %s pinned\n", set->name);
            continue;
        }
        if (a.rfind(heap_flag, 0) == 0) {
            heap = a.substr(heap_flag.size());
            continue;
        }
        if (a.rfind("--paired", 0) == 0) {
            paired_rounds = a.size() > 9 && a[8] == '=' ? std::atoi(a.c_str() + 9) : 51;
            continue;
        }
        args.push_back(argv[i]);
        if (a.rfind("--benchmark_repetitions", 0) == 0) {
            repetitions = true;
        }
        if (a.rfind("--benchmark_repetitions", 0) == 0 || a.rfind("--benchmark_min_time", 0) == 0) {
            forwarded.push_back(a);
        }
    }
    if (!fix_heap(heap)) {
        std::fprintf(stderr, "heap mode %s unknown (default, kept)\n", heap.c_str());
        return 2;
    }
    std::printf("heap thresholds: %s\n", heap.c_str());
    if (paired_rounds > 0) {
        return corvel::bench::run_paired(paired_rounds);
    }
    static char default_repetitions[] = "--benchmark_repetitions=5";
    static char aggregates_only[] = "--benchmark_report_aggregates_only=true";
    if (!repetitions) {
        args.push_back(default_repetitions);
        forwarded.emplace_back(default_repetitions);
    }
    args.push_back(aggregates_only);
    args.push_back(random_interleaving);
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());

    // The same sealed texts from the library and from OpenSSL.
    const auto expected = sealed_texts_by_openssl();
    bool same = true;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::string text =
            corvel::bench::text_of(static_cast<std::size_t>(corvel::bench::text_sizes[i]));
        const char* sealed = zr_encrypt(text.c_str());
        if (sealed == nullptr || expected[i] != sealed) {
            std::printf("sealed text of %zu bytes: the library and OpenSSL DIFFER\n", text.size());
            same = false;
        }
        FreeDLL();
    }
    if (same) {
        std::printf("sealed texts: the library and OpenSSL agree at every size\n");
    }

    // The portable child runs before and after this process's benchmarks,
    // and each of its figures is the lower of the two medians: a slow
    // stretch of the machine during one child can only make OpenSSL look
    // faster, never the library.
    std::printf("OpenSSL portable path: a child with OPENSSL_ia32cap=%s, before and after\n",
                portable_mask);
    const child_result before = run_portable_child(argv[0], forwarded);
    collecting_reporter reporter(false);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const medians& ours = reporter.results;
    const child_result child = lower_of(before, run_portable_child(argv[0], forwarded));
    std::printf("\n");
    if (!child.ran) {
        std::printf("the child did not run to its end\n");
        same = false;
    } else if (child.sealed != expected) {
        std::printf("the child's sealed texts DIFFER from OpenSSL's default ones\n");
        same = false;
    } else {
        std::printf("the child seals every text alike\n");
    }
    bool slower = child.ran;
    for (std::int64_t size : corvel::bench::text_sizes) {
        const std::string name = "openssl_seal/" + std::to_string(size);
        if (!(find(child.results, name) > find(ours, name))) {
            slower = false;
        }
    }
    std::printf("the child is %s than the default dispatch at every size\n",
                slower ? "slower" : "NOT slower");

    const medians& portable = child.results;
    std::printf("\nRatios of medians (ns per seal or open, per block for the block rows)\n");
    std::printf("  %-44s %11s %11s %8s   %s\n", "", "corvel", "OpenSSL", "ratio", "target");
    std::printf("against OpenSSL's portable path:\n");
    for (const char* op : {"seal", "open"}) {
        for (std::int64_t size : corvel::bench::text_sizes) {
            const std::string name = std::string(op) + "/" + std::to_string(size);
            const char* target = size == 16                       ? "<= 0.4"
                                 : (size == 749 || size == 65536) ? "<= 0.6"
                                                                  : "";
            row(name.c_str(), find(ours, "corvel_" + name), find(portable, "openssl_" + name),
                target);
        }
    }
    row("seal/749, portable GHASH kernel", find(ours, "corvel_seal_portable_ghash/749"),
        find(portable, "openssl_seal/749"), "<= 1.0");
    row("open/749, portable GHASH kernel", find(ours, "corvel_open_portable_ghash/749"),
        find(portable, "openssl_open/749"), "<= 1.0");
    for (const char* blocks : ghash_block_counts) {
        const std::string name = std::string("GHASH portable kernel, per block, ") + blocks;
        row(name.c_str(), find(ours, std::string("corvel_ghash_portable_per_block/") + blocks),
            find(portable, std::string("openssl_ghash_per_block/") + blocks), "");
    }
    row("counter mode, per block (AES_encrypt)", find(ours, "corvel_ctr_per_block"),
        find(portable, "openssl_aes_encrypt_ctr_per_block"), "<= 1.0");
    std::vector<std::int64_t> all_sizes(std::begin(corvel::bench::text_sizes),
                                        std::end(corvel::bench::text_sizes));
    all_sizes.push_back(corvel::bench::large_text_size);
    std::printf(
        "against OpenSSL's default dispatch (AES-NI, carry-less multiply) and its\n"
        "Base64 (EVP_EncodeBlock / EVP_DecodeBlock): the whole of a call:\n");
    for (const char* op : {"seal", "open"}) {
        for (std::int64_t size : all_sizes) {
            const std::string name = std::string(op) + "/" + std::to_string(size);
            const char* target = size == 16      ? "<= 0.5"
                                 : size == 749   ? "<= 2.0"
                                 : size == 4096  ? "<= 1.6"
                                 : size == 65536 ? "<= 1.2"
                                                 : "";
            row(name.c_str(), find(ours, "corvel_" + name),
                find(ours, "openssl_" + std::string(op) + "_base64/" + std::to_string(size)),
                target);
        }
    }
    for (const char* op : {"seal", "open"}) {
        for (std::int64_t size : all_sizes) {
            const std::string name = std::string(op) + "/" + std::to_string(size);
            row((name + ", scalar AES kernel").c_str(),
                find(ours, std::string("corvel_") + op + "_scalar_aes/" + std::to_string(size)),
                find(ours, "openssl_" + std::string(op) + "_base64/" + std::to_string(size)), "");
        }
    }
    std::printf("against OpenSSL's default dispatch, its cipher alone (no Base64 on its side):\n");
    for (const char* op : {"seal", "open"}) {
        for (std::int64_t size : corvel::bench::text_sizes) {
            const std::string name = std::string(op) + "/" + std::to_string(size);
            row(name.c_str(), find(ours, "corvel_" + name), find(ours, "openssl_" + name),
                size == 16 ? "<= 1.0" : "");
        }
    }
    row("counter mode, per block (AES_encrypt)", find(ours, "corvel_ctr_per_block"),
        find(ours, "openssl_aes_encrypt_ctr_per_block"), "<= 1.0");
    for (const char* op : {"seal", "open"}) {
        const std::string large =
            std::string(op) + "/" + std::to_string(corvel::bench::large_text_size);
        row(large.c_str(), find(ours, "corvel_" + large), find(ours, "openssl_" + large), "");
    }
    for (const char* op : {"seal", "open"}) {
        for (std::int64_t size : all_sizes) {
            const std::string name = std::string(op) + "/" + std::to_string(size);
            row((name + ", scalar AES kernel").c_str(),
                find(ours, std::string("corvel_") + op + "_scalar_aes/" + std::to_string(size)),
                find(ours, "openssl_" + name), "");
        }
    }
    for (const char* kernel : {"clmul", "vpclmul"}) {
        for (const char* blocks : ghash_block_counts) {
            const std::string name =
                std::string("GHASH ") + kernel + " kernel, per block, " + blocks;
            row(name.c_str(),
                find(ours, std::string("corvel_ghash_") + kernel + "_per_block/" + blocks),
                find(ours, std::string("openssl_ghash_per_block/") + blocks), "");
        }
    }
    std::printf("within the library:\n");
    row("GHASH clmul / counter-mode block", find(ours, "corvel_ghash_clmul_per_block/256"),
        find(ours, "corvel_ctr_per_block"), "<= 0.1");
    row("GHASH portable / counter-mode block", find(ours, "corvel_ghash_portable_per_block/256"),
        find(ours, "corvel_ctr_per_block"), "");
    for (int blocks : {4, 16, 24, 28, 32, 48, 64, 128, 256, 1024, 4096}) {
        const std::string n = std::to_string(blocks);
        row(("counter run of " + n + ", VBMI / scalar, per block").c_str(),
            find(ours, "corvel_counter_run_vbmi/" + n),
            find(ours, "corvel_counter_run_scalar/" + n), "");
    }
    for (const char* op : {"seal", "open"}) {
        for (std::int64_t size : all_sizes) {
            const std::string s = std::to_string(size);
            row((std::string(op) + "/" + s + ", by run length / scalar AES").c_str(),
                find(ours, std::string("corvel_") + op + "/" + s),
                find(ours, std::string("corvel_") + op + "_scalar_aes/" + s), "");
        }
    }
    for (int lanes : {1, 2, 3, 4, 6, 8}) {
        const std::string name = "block rate, " + std::to_string(lanes) + " lanes / 1 lane";
        row(name.c_str(), find(ours, "corvel_lanes/" + std::to_string(lanes)),
            find(ours, "corvel_lanes/1"), "");
    }
    benchmark::Shutdown();
    return same ? 0 : 1;
}
