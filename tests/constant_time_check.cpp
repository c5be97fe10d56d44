// Run under valgrind's memcheck: the hash subkey, the running hash and the
// tags are marked undefined, so any branch on them (or on what is computed
// from them) is reported as a conditional jump on an uninitialised value.
// Every GHASH kernel the processor has runs, over runs of blocks long enough
// for the carry-less kernel's batches, and sealing runs through the batched
// counter path. The table lookups of the block function are
// indexed by data and are left out on purpose.
//
//   constant_time_check          must run clean
//   constant_time_check control  a branching comparison, which memcheck must
//                                report: proof that the check can fail
#include <valgrind/memcheck.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "cipher/constant_time.h"
#include "cipher/gcm_engine.h"
#include "cipher/ghash.h"
#include "support/memcheck_secret.h"

namespace {

using corvel::test::secret;

// An early-exit comparison: what the tag check must not be.
int branching_equal(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            return 0;
        }
    }
    return 1;
}

// H, every keystream block and the tag mask derive from the stand-in block
// function's secret key.
using corvel::test::secret_block;

}  // namespace

// hash_and_seal runs the hash, the tag check and sealing on the
// selected GHASH kernel with secret inputs.
void hash_and_seal(const std::uint8_t* public_data, std::size_t public_size) {
    std::uint8_t h[16];
    std::uint8_t y[16];
    std::uint8_t z[16];
    std::memcpy(h, public_data, 16);
    std::memcpy(y, public_data + 16, 16);
    secret(h, sizeof h);
    secret(y, sizeof y);
    corvel::gf128_multiply(h, y, z, sizeof z);
    corvel::multiply_by_x(y, corvel::gcm_reduction);

    // GHASH over public data (AAD, ciphertext) under the secret subkey,
    // continued from a secret accumulator.
    corvel::ghash(h, nullptr, public_data, static_cast<std::uint32_t>(public_size), z, sizeof z);
    corvel::ghash(h, z, public_data, 7, z, sizeof z);
    corvel::ghash_blocks(h, y, public_data, public_size / 16);

    // The tag check: both tags secret until the one decision, whose outcome
    // is public.
    std::uint8_t tag[16];
    std::memcpy(tag, z, sizeof tag);
    secret(tag, sizeof tag);
    std::uint32_t same = corvel::equal(tag, z, sizeof tag);
    VALGRIND_MAKE_MEM_DEFINED(&same, sizeof same);

    // Sealing end to end under the secret block function, over several
    // batches of counter blocks and a partial one; the text is secret too.
    // The IV, AAD and lengths are public. Opening runs the same start, tag
    // and text pass, and decides once on the tag check's public outcome.
    secret_block block;
    std::memcpy(block.one.key, public_data + 3, sizeof block.one.key);
    secret(block.one.key, sizeof block.one.key);
    constexpr std::size_t text_size =
        corvel::block_size * (corvel::gcm_first_keystream + 2 * corvel::gctr_batch) + 20;
    std::uint8_t text[text_size];
    for (std::size_t i = 0; i < sizeof text; ++i) {
        text[i] = public_data[i % public_size];
    }
    secret(text, sizeof text);
    const std::uint8_t iv[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const std::uint8_t aad[3] = {7, 8, 9};
    std::uint8_t sealed[sizeof text];
    std::uint8_t sealed_tag[16];
    int result = corvel::gcm_encrypt_with(block, iv, sizeof iv, text, sizeof text, sealed, aad,
                                          sizeof aad, sealed_tag, sizeof sealed_tag);
    VALGRIND_MAKE_MEM_DEFINED(&result, sizeof result);
    std::printf("  equal: %u, seal: %d\n", same, result);
}

int main(int argc, char** argv) {
    std::uint8_t data[100];
    for (std::size_t i = 0; i < sizeof data; ++i) {
        data[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }

    if (argc > 1 && std::strcmp(argv[1], "control") == 0) {
        std::uint8_t h[16];
        std::uint8_t y[16];
        std::memcpy(h, data, 16);
        std::memcpy(y, data + 16, 16);
        secret(h, sizeof h);
        volatile int r = branching_equal(h, y, sizeof h);
        static_cast<void>(r);
        return 0;
    }

    std::vector<const char*> kernels(corvel::kernel_record_count);
    kernels.resize(corvel::distinct_kernels(corvel::kernel_op::ghash, kernels.data()));
    for (const char* name : kernels) {
        if (!corvel::pin_kernel(corvel::kernel_op::ghash, name)) {
            std::printf("GHASH kernel %s not available on this processor: not checked\n", name);
            continue;
        }
        std::printf("constant-time check ran on GHASH kernel %s\n", name);
        hash_and_seal(data, sizeof data);
    }
    return 0;
}
