/*
 * Turns the build's hex strings and key file into the inputs the fuzz targets share, built on the
 * first load and kept in a function-local static, so the returned reference stays valid.
 */
#include <string>

#include "support/fuzz_check.h"
#include "tablegen/gen_round_tables.h"

namespace corvel::fuzz {
namespace {

// Digits are taken in pairs, so "0aff" gives 0x0a, 0xff; a lone last digit is dropped.
bytes from_hex(const char* hex) {
    bytes out;
    for (std::size_t i = 0; hex[i] != '\0' && hex[i + 1] != '\0'; i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    }
    return out;
}

build_inputs read_inputs() {
    build_inputs in{};
    std::string error;
    if (!read_key_file(CORVEL_FUZZ_KEY_FILE, in.key, error)) {
        std::fprintf(stderr, "fuzz: %s\n", error.c_str());
        std::abort();
    }
    in.iv = from_hex(CORVEL_FUZZ_IV);
    in.aad = from_hex(CORVEL_FUZZ_AAD);
    return in;
}

}  // namespace

const build_inputs& load_build_inputs() {
    static const build_inputs inputs = read_inputs();
    return inputs;
}

}  // namespace corvel::fuzz
