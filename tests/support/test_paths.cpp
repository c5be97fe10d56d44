/*
 * Hands tests the paths and inputs fixed when the build was configured, decoding hex constants and
 * reading the key file into bytes. Only the library path can change during a run, through one
 * string shared by its getter and setter.
 */
#include <gtest/gtest.h>

#include "build_constants.h"
#include "support/vectors.h"
#include "tablegen/gen_round_tables.h"

namespace corvel::test {

std::string vector_path(const std::string& file_name) {
    return std::string(CORVEL_VECTORS_DIR) + "/" + file_name;
}
std::string build_key_file() {
    return CORVEL_KEY_FILE_PATH;
}
namespace {
std::string& library_path_in_use() {
    static std::string path = CORVEL_LIBRARY_PATH;
    return path;
}
}  // namespace

std::string library_path() {
    return library_path_in_use();
}
void set_library_path(const std::string& path) {
    library_path_in_use() = path;
}
std::string cli_path() {
    return CORVEL_CLI_PATH;
}
bytes build_iv() {
    return from_hex(CORVEL_TEST_IV);
}
bytes build_aad() {
    return from_hex(CORVEL_TEST_AAD);
}

namespace {

// The whole key file: 16 bytes in a gcm build, K1 || K2 in a siv build.
bytes build_key_file_bytes() {
    bytes key(CORVEL_MODE_SIV ? siv_key_size : gcm_key_size);
    std::string error;
    if (!read_key_file(build_key_file(), key.data(), key.size(), error)) {
        ADD_FAILURE() << "cannot read the build key file: " << error;
        // The failure is recorded without throwing, so callers carry on with an empty key.
        return {};
    }
    return key;
}

}  // namespace

bytes build_key() {
    bytes key = build_key_file_bytes();
    // Keeps K1 of a siv key; an empty key stays empty rather than growing to 16 zero bytes.
    key.resize(key.empty() ? 0 : 16);
    return key;
}

bytes siv_key() {
    return CORVEL_MODE_SIV ? build_key_file_bytes() : bytes{};
}

}  // namespace corvel::test
