// The block function, counter mode and GHASH, per block, beside OpenSSL's
// AES_encrypt and its GHASH (AES-128-GCM over AAD alone) in the same run.
#include <benchmark/benchmark.h>
#include <openssl/aes.h>
#include <openssl/evp.h>
#include <openssl/modes.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/bench_support.h"
#include "cipher/aes_block.h"
#include "cipher/aes_byte_planes.h"
#include "cipher/block_function.h"
#include "cipher/gcm_engine.h"
#include "cipher/ghash.h"
#include "cipher/round_tables.h"

namespace {

constexpr std::size_t run_blocks = 256;  // 4 KiB per iteration

void bm_corvel_block_function(benchmark::State& state) {
    std::uint8_t block[16] = {};
    for (auto _ : state) {
        corvel::aes_encrypt_block(block, block);  // chained, so no block is skipped
        benchmark::DoNotOptimize(block);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(bm_corvel_block_function)->Name("corvel_block_function");

// Independent blocks, lanes at a time: how wide a batch pays.
template <int lanes>
void bm_corvel_lanes(benchmark::State& state) {
    // Distinct blocks, as counter blocks are after the first round.
    std::vector<std::uint8_t> blocks(16 * run_blocks);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        blocks[i] = static_cast<std::uint8_t>(i * 167 + i / 16);
    }
    for (auto _ : state) {
        for (std::size_t i = 0; i + lanes <= run_blocks; i += lanes) {
            corvel::aes_encrypt_lanes<lanes>(corvel::round_tables, blocks.data() + 16 * i,
                                             blocks.data() + 16 * i);
        }
        benchmark::DoNotOptimize(blocks.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            (run_blocks / lanes * lanes));
}
BENCHMARK(bm_corvel_lanes<1>)->Name("corvel_lanes/1");
BENCHMARK(bm_corvel_lanes<2>)->Name("corvel_lanes/2");
BENCHMARK(bm_corvel_lanes<3>)->Name("corvel_lanes/3");
BENCHMARK(bm_corvel_lanes<4>)->Name("corvel_lanes/4");
BENCHMARK(bm_corvel_lanes<6>)->Name("corvel_lanes/6");
BENCHMARK(bm_corvel_lanes<8>)->Name("corvel_lanes/8");

// The library's counter mode: gctr over the block function the library binds.

void bm_corvel_ctr(benchmark::State& state) {
    std::vector<std::uint8_t> text(16 * run_blocks, 0x61);
    const std::uint8_t icb[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 0, 2};
    for (auto _ : state) {
        corvel::gctr(corvel::fixed_table_block<corvel::round_tables>{}, icb, text.data(),
                     static_cast<std::uint32_t>(text.size()), text.data());
        benchmark::DoNotOptimize(text.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * run_blocks);
}
BENCHMARK(bm_corvel_ctr)->Name("corvel_ctr_per_block");

// Counter runs of a given number of blocks (the argument), per block, on
// each kernel: the scalar one and the byte-sliced one over planes already
// made. Runs of 4 KiB at most stay in L1 between iterations, as a call's
// keystream does.
constexpr std::uint8_t run_prefix[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

void counter_run_sizes(benchmark::internal::Benchmark* b) {
    for (std::int64_t n : {4, 16, 24, 28, 32, 48, 64, 128, 256, 1024, 4096}) {
        b->Arg(n);
    }
}

void bm_corvel_counter_run_scalar(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    std::vector<std::uint8_t> out(16 * count);
    std::uint32_t first = 2;
    for (auto _ : state) {
        corvel::aes_encrypt_counter_run_scalar(corvel::round_tables, run_prefix, first, count,
                                               out.data());
        first += static_cast<std::uint32_t>(count);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(bm_corvel_counter_run_scalar)
    ->Name("corvel_counter_run_scalar")
    ->Apply(counter_run_sizes);

void bm_corvel_counter_run_vbmi(benchmark::State& state) {
    const corvel::kernel_record* vbmi = corvel::kernel_named(corvel::kernel_op::aes, "vbmi");
    const corvel::aes_byte_planes* planes = corvel::kernel_available(corvel::kernel_op::aes, "vbmi")
                                                ? corvel::aes_byte_planes_of(corvel::round_tables)
                                                : nullptr;
    if (planes == nullptr) {
        state.SkipWithError("AVX-512 VBMI not available on this processor");
        return;
    }
    const auto count = static_cast<std::size_t>(state.range(0));
    std::vector<std::uint8_t> out(16 * count);
    std::uint32_t first = 2;
    for (auto _ : state) {
        vbmi->counter_run(*planes, run_prefix, first, count, out.data());
        first += static_cast<std::uint32_t>(count);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(bm_corvel_counter_run_vbmi)->Name("corvel_counter_run_vbmi")->Apply(counter_run_sizes);

// The one-time cost of the byte-sliced kernel: rearranging a store into
// planes, into memory that was touched before (the pages' first touch comes
// on top once per process).
void bm_corvel_make_byte_planes(benchmark::State& state) {
    auto planes = std::make_unique<corvel::aes_byte_planes>();
    for (auto _ : state) {
        corvel::aes_make_byte_planes(corvel::round_tables, *planes);
        benchmark::DoNotOptimize(planes.get());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(bm_corvel_make_byte_planes)->Name("corvel_make_byte_planes");

// OpenSSL's portable block function on counter blocks, as its table-driven
// counter mode runs it (AES_encrypt never uses AES-NI).
void bm_openssl_aes_encrypt_ctr(benchmark::State& state) {
    AES_KEY schedule;
    AES_set_encrypt_key(corvel::bench::key().data(), 128, &schedule);
    std::vector<std::uint8_t> text(16 * run_blocks, 0x61);
    std::uint8_t counter[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 0, 2};
    std::uint8_t keystream[16];
    for (auto _ : state) {
        for (std::size_t i = 0; i < run_blocks; ++i) {
            counter[15] = static_cast<std::uint8_t>(i);
            counter[14] = static_cast<std::uint8_t>(i >> 8);
            AES_encrypt(counter, keystream, &schedule);
            for (int k = 0; k < 16; ++k) {
                text[16 * i + static_cast<std::size_t>(k)] ^= keystream[k];
            }
        }
        benchmark::DoNotOptimize(text.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * run_blocks);
}
BENCHMARK(bm_openssl_aes_encrypt_ctr)->Name("openssl_aes_encrypt_ctr_per_block");

// GHASH per block on each kernel, called directly, over runs of 3 blocks (a
// short text's AAD, text and lengths), 16, 256 and 4096 blocks.
void ghash_run(benchmark::State& state, const char* name) {
    if (!corvel::kernel_available(corvel::kernel_op::ghash, name)) {
        state.SkipWithError("kernel not available on this processor");
        return;
    }
    const corvel::ghash_blocks_fn listed =
        corvel::kernel_named(corvel::kernel_op::ghash, name)->ghash_blocks;
    const corvel::ghash_blocks_fn kernel =
        listed != nullptr ? listed : corvel::ghash_blocks_portable;
    const auto blocks = static_cast<std::size_t>(state.range(0));
    std::vector<std::uint8_t> data(16 * blocks, 0x61);
    std::uint8_t h[16] = {0x66, 0xe9, 0x4b, 0xd4, 0xef, 0x8a, 0x2c, 0x3b,
                          0x88, 0x4c, 0xfa, 0x59, 0xca, 0x34, 0x2b, 0x2e};
    std::uint8_t y[16] = {};
    for (auto _ : state) {
        kernel(h, y, data.data(), blocks);
        benchmark::DoNotOptimize(y);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(blocks));
}
void ghash_block_counts(benchmark::internal::Benchmark* b) {
    b->Arg(3)->Arg(16)->Arg(static_cast<std::int64_t>(run_blocks))->Arg(4096);
}
void bm_corvel_ghash_portable(benchmark::State& state) {
    ghash_run(state, "portable");
}
void bm_corvel_ghash_clmul(benchmark::State& state) {
    ghash_run(state, "clmul");
}
void bm_corvel_ghash_vpclmul(benchmark::State& state) {
    ghash_run(state, "vpclmul");
}
BENCHMARK(bm_corvel_ghash_portable)
    ->Name("corvel_ghash_portable_per_block")
    ->Apply(ghash_block_counts);
BENCHMARK(bm_corvel_ghash_clmul)->Name("corvel_ghash_clmul_per_block")->Apply(ghash_block_counts);
BENCHMARK(bm_corvel_ghash_vpclmul)
    ->Name("corvel_ghash_vpclmul_per_block")
    ->Apply(ghash_block_counts);

// OpenSSL's GHASH through its GCM128 interface, on the kernel its dispatch
// chooses: per call the IV is set and blocks - 1 blocks of AAD and the
// length block are hashed, so that both sides hash the same number of blocks.
// The block cipher is AES for H, when the context is made, and a copy after
// it, so that the per-call E(J0) costs nothing and the figure is the hash's.
struct bench_cipher {
    AES_KEY schedule;
    bool hashing_only;
};

void bench_block(const unsigned char in[16], unsigned char out[16], const void* key) {
    const auto* cipher = static_cast<const bench_cipher*>(key);
    if (cipher->hashing_only) {
        std::memmove(out, in, 16);
    } else {
        AES_encrypt(in, out, &cipher->schedule);
    }
}

void bm_openssl_ghash(benchmark::State& state) {
    const auto blocks = static_cast<std::size_t>(state.range(0));
    std::vector<std::uint8_t> data(16 * (blocks - 1), 0x61);
    bench_cipher cipher{};
    AES_set_encrypt_key(corvel::bench::key().data(), 128, &cipher.schedule);
    GCM128_CONTEXT* ctx = CRYPTO_gcm128_new(&cipher, bench_block);
    if (ctx == nullptr) {
        state.SkipWithError("OpenSSL failed");
        return;
    }
    cipher.hashing_only = true;
    unsigned char tag[16];
    int ok = 0;
    for (auto _ : state) {
        CRYPTO_gcm128_setiv(ctx, corvel::bench::iv().data(), corvel::bench::iv().size());
        ok |= CRYPTO_gcm128_aad(ctx, data.data(), data.size());
        CRYPTO_gcm128_tag(ctx, tag, sizeof tag);
        benchmark::DoNotOptimize(tag);
    }
    CRYPTO_gcm128_release(ctx);
    if (ok != 0) {
        state.SkipWithError("OpenSSL failed");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(blocks));
}
BENCHMARK(bm_openssl_ghash)->Name("openssl_ghash_per_block")->Apply(ghash_block_counts);

}  // namespace
