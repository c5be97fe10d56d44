// The buffer interface (zr_seal_to, zr_open_to and their sizes) on arbitrary
// bytes, zero bytes included, every byte of the input used twice: as a
// plaintext and as a sealed text.
//
// Oracle, beyond the sanitizers': sealed, the input is exactly the Base64 of
// OpenSSL's AES-128-GCM tag and ciphertext under the build's key, IV and
// AAD and a NUL, written between untouched guard bytes, and it opens back
// whole. Opened, the input is what the reference decoder makes of it:
// ZR_OK with OpenSSL's plaintext when OpenSSL opens that envelope, else
// ZR_NOT_OPENED with every byte of out zero or untouched; with a capacity
// one byte short, ZR_BUFFER_TOO_SMALL and nothing written. No call logs or
// touches the result slot. Bits of a hash of the input pick the kernels and
// the capacity (exact, or room for all the characters could be).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "corvel.h"
#include "interface/result_slot.h"
#include "support/counting_log.h"
#include "support/fuzz_check.h"
#include "support/kernel_choice.h"
#include "support/openssl_gcm.h"
#include "tests/support/reference_base64.h"

using namespace corvel;
using namespace corvel::fuzz;
using corvel::test::reference_decode;
using corvel::test::reference_encode;

namespace {

constexpr unsigned char fill = 0xA5;
constexpr std::size_t guard = 16;

// guarded: capacity bytes between guard bytes, all of them fill.
struct guarded {
    explicit guarded(std::size_t capacity) : bytes(capacity + 2 * guard, fill) {}
    unsigned char* data() { return bytes.data() + guard; }
    bool untouched(std::size_t from, std::size_t to) const {
        return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                           bytes.begin() + static_cast<std::ptrdiff_t>(to),
                           [](unsigned char b) { return b == fill; });
    }
    // guards_intact: the guards and everything from out[end] on are fill.
    bool guards_intact(std::size_t end) const {
        return untouched(0, guard) && untouched(guard + end, bytes.size());
    }
    std::vector<unsigned char> bytes;
};

void check_seal(const std::string& text) {
    const build_inputs& in = load_build_inputs();
    std::string envelope(16 + text.size(), '\0');
    auto* e = reinterpret_cast<std::uint8_t*>(envelope.data());
    evp_gcm_seal(in.key, in.iv.data(), in.iv.size(), in.aad.data(), in.aad.size(),
                 reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), e + 16, e);
    const std::string expected = reference_encode(envelope);

    const std::size_t needed = zr_sealed_size(text.size());
    FUZZ_CHECK(needed == expected.size() + 1);
    guarded out(needed);
    std::size_t written = 0;
    FUZZ_CHECK(zr_seal_to(text.data(), text.size(), reinterpret_cast<char*>(out.data()), needed,
                          &written) == ZR_OK);
    FUZZ_CHECK(written == expected.size());
    FUZZ_CHECK(std::memcmp(out.data(), expected.c_str(), needed) == 0);
    FUZZ_CHECK(out.guards_intact(needed));

    guarded opened(text.size());
    FUZZ_CHECK(zr_open_to(expected.data(), expected.size(), opened.data(), text.size(), &written) ==
               ZR_OK);
    FUZZ_CHECK(written == text.size());
    FUZZ_CHECK(std::memcmp(opened.data(), text.data(), text.size()) == 0);
    FUZZ_CHECK(opened.guards_intact(text.size()));
}

void check_open(const char* sealed, std::size_t size, bool roomy) {
    const build_inputs& in = load_build_inputs();
    const std::string envelope = reference_decode(sealed, size);
    const std::size_t length = envelope.size() >= 16 ? envelope.size() - 16 : 0;
    FUZZ_CHECK(zr_opened_size(sealed, size) == length);
    std::string expected(length, '\0');
    const auto* e = reinterpret_cast<const std::uint8_t*>(envelope.data());
    const bool opens =
        envelope.size() >= 16 &&
        evp_gcm_open(in.key, in.iv.data(), in.iv.size(), in.aad.data(), in.aad.size(), e + 16,
                     length, e, 16, reinterpret_cast<std::uint8_t*>(expected.data()));

    const std::size_t capacity = roomy ? size / 4 * 3 + 2 : length;
    guarded out(capacity);
    std::size_t written = 99;
    const int status = zr_open_to(sealed, size, out.data(), capacity, &written);
    if (opens) {
        FUZZ_CHECK(status == ZR_OK && written == length);
        FUZZ_CHECK(std::memcmp(out.data(), expected.data(), length) == 0);
        FUZZ_CHECK(out.guards_intact(length));
    } else {
        FUZZ_CHECK(status == ZR_NOT_OPENED && written == 0);
        FUZZ_CHECK(std::all_of(out.data(), out.data() + capacity,
                               [](unsigned char b) { return b == 0 || b == fill; }));
        FUZZ_CHECK(out.guards_intact(capacity));
    }
    if (length != 0) {
        guarded short_out(length - 1);
        FUZZ_CHECK(zr_open_to(sealed, size, short_out.data(), length - 1, &written) ==
                   ZR_BUFFER_TOO_SMALL);
        FUZZ_CHECK(written == length);
        FUZZ_CHECK(short_out.guards_intact(0));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    load_build_inputs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint64_t h = fnv1a(data, size);
    use_base64_kernel((h & 1) == 0, static_cast<unsigned>(h >> 60));
    use_ghash_kernel((h & 2) == 0, (h & 4) == 0);
    reset_log();
    const slot_contents slot = peek_result_slot();
    check_seal(std::string(reinterpret_cast<const char*>(data), size));
    check_open(reinterpret_cast<const char*>(data), size, (h & 8) != 0);
    FUZZ_CHECK(log_lines == 0);
    FUZZ_CHECK(peek_result_slot().buffer == slot.buffer);
    return 0;
}
