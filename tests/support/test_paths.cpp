#include <gtest/gtest.h>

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

bytes build_key() {
    bytes key(16);
    std::string error;
    if (!read_key_file(build_key_file(), key.data(), error)) {
        ADD_FAILURE() << "cannot read the build key file: " << error;
        return {};
    }
    return key;
}

}  // namespace corvel::test
