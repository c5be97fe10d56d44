// The buffer interface beside the result-slot exports, corvel.hpp and OpenSSL,
// in one run: the time of one call on one thread, and the throughput of 1, 2,
// 4 and 8 threads, each pinned to one CPU of the process's affinity (start it
// under taskset with CPUs to spare). Every figure is the median of ROUNDS
// rounds, with the lowest and highest beside it; ratios are of medians.
//   bench_threads [ROUNDS] [MILLISECONDS_PER_ROUND]
#include <openssl/evp.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "corvel.h"
#include "corvel.hpp"

namespace {

using clock_type = std::chrono::steady_clock;

// Sums up the rounds of one subject at one thread count, in calls per second. main prints all
// three figures but computes its ratios from the medians.
struct spread {
    double median, low, high;
};

// Takes v by value, so the sort leaves the caller's samples in round order. v must not be empty.
// Seven samples give index 3, the true middle; an even number gives the upper of the two middle
// ones, index 2 of four.
spread spread_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

std::vector<int> allowed_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Pid 0 means the calling thread. main asks before any worker exists and never pins itself, so
    // this is the mask the process was started with.
    sched_getaffinity(0, sizeof set, &set);
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (CPU_ISSET(c, &set)) {
            cpus.push_back(c);
        }
    }
    return cpus;
}

// Affects the calling thread alone, so each worker has to call it for itself.
void pin_to(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// One operation of a thread: called in a loop; returns false on a wrong
// result, which ends the benchmark.
using operation = std::function<bool()>;
using operation_factory = std::function<operation()>;

// throughput runs threads copies of the operation made by make (one per
// thread, made on that thread), each pinned to its own CPU, for ms
// milliseconds, and returns the calls per second of them all.
double throughput(const operation_factory& make, unsigned threads, int ms,
                  const std::vector<int>& cpus) {
    // Two flags frame the measured time: workers set themselves up, report in ready and spin on
    // go, then call their operation until stop. The order keeps thread creation and setup out of
    // the figure.
    std::atomic<bool> go{false}, stop{false};
    std::atomic<unsigned> ready{0};
    std::vector<unsigned long long> counts(threads, 0);
    std::atomic<bool> wrong{false};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            // With more threads than CPUs the index wraps round and threads share: on four CPUs,
            // the fifth thread (t = 4) lands on the first CPU again.
            pin_to(cpus[t % cpus.size()]);
            // Made after pinning and before reporting ready, so that keying a context and
            // allocating buffers happen on the worker's own CPU and are not timed.
            operation op = make();
            ++ready;
            while (!go.load(std::memory_order_acquire)) {
            }
            unsigned long long n = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                // stop is looked at once per 64 calls, which keeps the cost of the check small
                // beside short operations. A worker therefore finishes its batch after stop is
                // set.
                for (int i = 0; i < 64; ++i) {
                    if (!op()) {
                        // Only notes the failure; the worker carries on until stop, and the
                        // process exits once all threads are joined.
                        wrong = true;
                    }
                }
                n += 64;
            }
            // The count is kept in a local and stored once, so workers do not write to
            // neighbouring elements of counts while they are timed. The join makes it visible to
            // the summing loop.
            counts[t] = n;
        });
    }
    while (ready.load() != threads) {
    }
    const auto start = clock_type::now();
    go.store(true, std::memory_order_release);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    stop = true;
    for (auto& t : pool) {
        t.join();
    }
    // Read after the joins and not after the sleep, because the batches finished after stop are in
    // the counts too. The divisor is the real elapsed time, somewhat more than ms.
    const double seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    if (wrong) {
        std::fprintf(stderr, "bench_threads: a call gave a wrong result\n");
        std::exit(1);
    }
    unsigned long long total = 0;
    for (const auto n : counts) {
        total += n;
    }
    return static_cast<double>(total) / seconds;
}

// The operations, each over a text of n bytes (no zero byte, so that the
// result-slot exports can seal it) or its sealed text.
struct subject {
    const char* name;
    // Works in three stages: make binds the texts on the main thread, the factory it returns runs
    // once on each worker, and the operation that gives runs once per call. State made in the
    // factory is thus private to a thread. The texts are captured by reference and must outlive
    // every run.
    std::function<operation_factory(const std::string& text, const std::string& sealed)> make;
};

// Held from the export's call, through the check of its result, to FreeDLL, so that no other
// thread's call or release falls in between. Threads of these subjects therefore take turns, and
// their throughput includes the waiting.
std::mutex slot_lock;

// An AES-128-GCM context keyed with the build key, for one thread.
std::shared_ptr<EVP_CIPHER_CTX> keyed_context(bool encrypt) {
    // A shared_ptr because the operation that captures it is stored in a std::function, which
    // needs a copyable callable; copies share the context, and the last one frees it.
    std::shared_ptr<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    const auto* key = corvel::bench::key().data();
    const int ok = encrypt
                       ? EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, key, nullptr)
                       : EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, key, nullptr);
    if (ok != 1) {
        std::fprintf(stderr, "bench_threads: OpenSSL cannot key a context\n");
        std::exit(1);
    }
    return ctx;
}

// The order is part of the contract with main, which picks results by position: 0 the result slot,
// 1 the buffer interface, 2 the C++ wrapper, 3 OpenSSL. open_subjects must keep the same order.
std::vector<subject> seal_subjects() {
    return {
        {"zr_encrypt+FreeDLL, locked",
         [](const std::string& text, const std::string& sealed) -> operation_factory {
             return [&text, &sealed] {
                 return [&text, &sealed] {
                     const std::lock_guard<std::mutex> lock(slot_lock);
                     const char* r = zr_encrypt(text.c_str());
                     // Compares the length alone, which keeps checking cheap inside the timed
                     // loop; main has compared the full sealed text with OpenSSL's beforehand.
                     const bool ok = r != nullptr && std::strlen(r) == sealed.size();
                     FreeDLL();
                     return ok;
                 };
             };
         }},
        {"zr_seal_to",
         [](const std::string& text, const std::string& sealed) -> operation_factory {
             return [&text, &sealed] {
                 // The buffer lives in the closure and is reused from call to call, so no call
                 // pays for allocating it. Writing to a captured value is what needs mutable.
                 return [&text, &sealed, out = std::string(sealed.size() + 1, '\0')]() mutable {
                     std::size_t written = 0;
                     return zr_seal_to(text.data(), text.size(), out.data(), out.size(),
                                       &written) == ZR_OK &&
                            written == sealed.size();
                 };
             };
         }},
        {"corvel::seal",
         [](const std::string& text, const std::string& sealed) -> operation_factory {
             return [&text, &sealed] {
                 return [&text, &sealed] { return corvel::seal(text).size() == sealed.size(); };
             };
         }},
        {"OpenSSL, a context per thread",
         [](const std::string& text, const std::string& sealed) -> operation_factory {
             return [&text, &sealed] {
                 auto ctx = keyed_context(true);
                 auto envelope = std::make_shared<std::vector<unsigned char>>(text.size() + 16);
                 // One byte more than the Base64 text, for the NUL that EVP_EncodeBlock writes.
                 auto out = std::make_shared<std::vector<unsigned char>>(sealed.size() + 1);
                 return [&text, ctx, envelope, out] {
                     return corvel::bench::openssl_seal_once(ctx.get(), text, envelope->data()) &&
                            corvel::bench::openssl_encode_envelope(envelope->data(),
                                                                   envelope->size(), out->data());
                 };
             };
         }},
    };
}

std::vector<subject> open_subjects() {
    return {
        {"zr_decrypt+FreeDLL, locked",
         [](const std::string& text, const std::string& sealed) -> operation_factory {
             return [&text, &sealed] {
                 return [&text, &sealed] {
                     const std::lock_guard<std::mutex> lock(slot_lock);
                     const char* r =
                         zr_decrypt(sealed.c_str(), static_cast<std::int32_t>(text.size()));
                     // Looks at the first byte only, so a non-null result starting with the right
                     // letter passes.
                     const bool ok = r != nullptr && r[0] == text[0];
                     FreeDLL();
                     return ok;
                 };
             };
         }},
        {"zr_open_to",
         [](const std::string& text, const std::string& sealed) -> operation_factory {
             return [&text, &sealed] {
                 return [&text, &sealed, out = std::string(text.size(), '\0')]() mutable {
                     std::size_t written = 0;
                     return zr_open_to(sealed.data(), sealed.size(), out.data(), out.size(),
                                       &written) == ZR_OK &&
                            written == text.size();
                 };
             };
         }},
        {"corvel::open",
         [](const std::string& text, const std::string& sealed) -> operation_factory {
             return [&text, &sealed] {
                 return [&text, &sealed] {
                     const auto r = corvel::open(sealed);
                     return r && r->size() == text.size();
                 };
             };
         }},
        {"OpenSSL, a context per thread",
         [](const std::string& text, const std::string& sealed) -> operation_factory {
             return [&text, &sealed] {
                 auto ctx = keyed_context(false);
                 // 16 bytes of tag plus up to 2 of padding: decoding writes whole groups of three,
                 // so a 16-byte text needs 33 bytes here, one more than its envelope.
                 auto envelope = std::make_shared<std::vector<unsigned char>>(text.size() + 18);
                 auto out = std::make_shared<std::vector<unsigned char>>(text.size() + 1);
                 return [&text, &sealed, ctx, envelope, out] {
                     return corvel::bench::openssl_decode_envelope(sealed, text.size(),
                                                                   envelope->data()) &&
                            corvel::bench::openssl_open_once(ctx.get(), envelope->data(),
                                                             text.size(), out->data());
                 };
             };
         }},
    };
}

void print_spread(const spread& s, const char* unit) {
    std::printf("%10.0f %-6s (%.0f-%.0f)", s.median, unit, s.low, s.high);
}

}  // namespace

int main(int argc, char** argv) {
    // With the defaults, 2 sizes, 2 directions, 4 subjects and 4 thread counts make 64 cells of 7
    // * 200 ms, about 90 seconds of measuring.
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
    const int ms = argc > 2 ? std::atoi(argv[2]) : 200;
    const std::vector<int> cpus = allowed_cpus();
    std::printf("bench_threads: %d rounds of %d ms; CPUs", rounds, ms);
    for (const int c : cpus) {
        std::printf(" %d", c);
    }
    std::printf("\n");
    // The positions matter below: spreads[0] is taken as one thread and spreads[2] as four for the
    // "4/1" column.
    const unsigned thread_counts[] = {1, 2, 4, 8};
    for (const std::size_t n : {std::size_t{16}, std::size_t{749}}) {
        const std::string text = corvel::bench::text_of(n);
        const std::string sealed = corvel::seal(text);
        // Sealing with a fixed key, IV and AAD gives the same text each time, so the two can be
        // compared whole. This makes sure both sides do the same work before anything is timed.
        if (sealed != corvel::bench::openssl_sealed_text(text)) {
            std::fprintf(stderr, "bench_threads: the sealed text is not OpenSSL's\n");
            return 1;
        }
        for (const bool sealing : {true, false}) {
            const std::vector<subject> subjects = sealing ? seal_subjects() : open_subjects();
            std::printf("\n%s, %zu B: calls per second, median (lowest-highest) of %d rounds\n",
                        sealing ? "seal" : "open", n, rounds);
            std::printf("%-32s", "");
            for (const unsigned t : thread_counts) {
                std::printf("  %9u thread%s %12s", t, t == 1 ? " " : "s", "");
            }
            std::printf("  %s\n", "4/1");
            // Filled in the order of subjects, one median each, so an index means the same subject
            // in both.
            std::vector<double> one_thread;
            for (const subject& s : subjects) {
                std::printf("%-32s", s.name);
                const operation_factory make = s.make(text, sealed);
                std::vector<std::vector<double>> samples(std::size(thread_counts));
                // Rounds alternate between the thread counts, so that a change
                // of load touches them alike.
                for (int r = 0; r < rounds; ++r) {
                    for (std::size_t i = 0; i < std::size(thread_counts); ++i) {
                        samples[i].push_back(throughput(make, thread_counts[i], ms, cpus));
                    }
                }
                std::vector<spread> spreads;
                for (const auto& v : samples) {
                    spreads.push_back(spread_of(v));
                    std::printf("  ");
                    print_spread(spreads.back(), "/s");
                }
                // 4.00x would be perfect scaling from one thread to four; a subject whose calls
                // wait for a lock stays well below that.
                std::printf("  %.2fx\n", spreads[2].median / spreads[0].median);
                one_thread.push_back(spreads[0].median);
            }
            // One thread: each subject's time per call against the
            // result-slot exports' and the buffer interface's.
            std::printf("one thread, time per call: ");
            for (std::size_t i = 0; i < subjects.size(); ++i) {
                // Turns calls per second into time per call: 2,000,000 calls per second are 500
                // ns.
                std::printf("%s %.0f ns; ", subjects[i].name, 1e9 / one_thread[i]);
            }
            // The labels are ratios of times but the values are rates, so each division is turned
            // round: at 1,000,000 calls per second for the slot and 2,000,000 for the buffer,
            // "buffer interface / result slot" is 0.50, half the time.
            std::printf(
                "\n  buffer interface / result slot: %.2f; C++ / buffer interface: %.2f; "
                "buffer interface / OpenSSL: %.2f\n",
                one_thread[0] / one_thread[1], one_thread[1] / one_thread[2],
                one_thread[3] / one_thread[1]);
        }
    }
    return 0;
}
