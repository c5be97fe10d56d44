// Run under valgrind's memcheck: both keys of AES-SIV and the text are marked
// undefined, so any branch on them, or on the CMAC subkeys, S2V's running
// value, the synthetic IV or the keystream computed from them, is reported
// as a conditional jump on an uninitialised value. Stand-in block functions
// without lookups take the place of the table-driven AES, whose lookups are
// indexed by data on purpose.
//
//   siv_constant_time_check          must run clean
//   siv_constant_time_check control  a doubling that branches on the carried
//                                    bit, which memcheck must report
#include <valgrind/memcheck.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "cipher/constant_time.h"
#include "cipher/siv_engine.h"
#include "support/memcheck_secret.h"

namespace {

using corvel::test::secret;

using corvel::test::secret_block;

// What siv_double must not be.
void branching_double(std::uint8_t* b) {
    const bool carry = (b[0] & 0x80) != 0;
    for (int i = 0; i < 15; ++i) {
        b[i] = static_cast<std::uint8_t>(b[i] << 1 | b[i + 1] >> 7);
    }
    b[15] = static_cast<std::uint8_t>(b[15] << 1);
    if (carry) {
        b[15] ^= 0x87;
    }
}

}  // namespace

int main(int argc, char** argv) {
    secret_block mac{}, ctr{};
    for (int i = 0; i < 16; ++i) {
        mac.one.key[i] = static_cast<std::uint8_t>(i * 7 + 1);
        ctr.one.key[i] = static_cast<std::uint8_t>(i * 13 + 5);
    }
    secret(mac.one.key, sizeof mac.one.key);
    secret(ctr.one.key, sizeof ctr.one.key);
    if (argc > 1 && std::strcmp(argv[1], "control") == 0) {
        std::uint8_t l[16] = {};
        mac.encrypt_block(l, l);
        branching_double(l);
        VALGRIND_MAKE_MEM_DEFINED(l, sizeof l);
        std::printf("%02x\n", l[15]);
        return 0;
    }

    const std::uint8_t aad[3] = {0x7a, 0x72, 0x31};
    const corvel::siv_component ad[] = {{aad, sizeof aad}};
    // Texts shorter than a block, of whole blocks and in between: both ways
    // of S2V's last step.
    for (const std::uint32_t n : {1u, 15u, 16u, 17u, 40u, 64u}) {
        std::uint8_t text[64];
        for (std::uint32_t i = 0; i < n; ++i) {
            text[i] = static_cast<std::uint8_t>(i + 1);
        }
        secret(text, n);
        std::uint8_t v[16], sealed[64];
        corvel::siv_encrypt_with(mac, ctr, ad, 1, text, n, v, sealed);

        // Opening: decrypting and recomputing S2V run on secrets as well;
        // only whether the text opens is public.
        std::uint8_t opened[64], again[16];
        corvel::siv_ctr(ctr, v, sealed, n, opened);
        corvel::s2v(mac, ad, 1, opened, n, again);
        std::uint32_t match = corvel::equal(v, again, 16);
        VALGRIND_MAKE_MEM_DEFINED(&match, sizeof match);
        if (match != 1) {
            std::printf("the sealed text of %u bytes does not open\n", n);
            return 1;
        }
    }
    return 0;
}
