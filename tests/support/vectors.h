// Reading the published vectors and the build's own inputs in tests.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvel::test {

using bytes = std::vector<std::uint8_t>;

// Paths fixed by the build.
std::string vector_path(const std::string& file_name);  // a file in the vectors directory
std::string build_key_file();                           // the key file this build used
std::string library_path();                             // libcorvel.so / corvel.dll
void set_library_path(const std::string& path);         // a test-only build in its place
std::string cli_path();                                 // the corvel host
bytes build_iv();                                       // fixed_iv of this build
bytes build_aad();                                      // fixed_aad of this build
// The key of the library's round_tables, read from the key file: the build
// key of a gcm build, K1 of a siv build.
bytes build_key();
bytes siv_key();  // a siv build's whole key, K1 || K2; empty in a gcm build

bytes from_hex(const std::string& hex);
std::string to_hex(const std::uint8_t* data, std::size_t size);
inline std::string to_hex(const bytes& b) {
    return to_hex(b.data(), b.size());
}

// One record of a CAVP response file: its "Name = Value" fields (a lone word
// such as FAIL is kept with an empty value), the bracketed group headers in
// force ("Keylen" -> "128"; a bare header such as [ENCRYPT] is kept as the
// section), and the line it started on.
struct rsp_record {
    std::map<std::string, std::string> fields;
    std::map<std::string, std::string> group;
    std::string section;
    int line = 0;

    bool has(const std::string& name) const { return fields.count(name) != 0; }
    const std::string& at(const std::string& name) const;  // throws when missing
    bytes hex(const std::string& name) const { return from_hex(at(name)); }
};

// read_rsp parses a CAVP .rsp file from the vectors directory; it fails the
// test (and returns nothing) when the file cannot be read or holds no record.
std::vector<rsp_record> read_rsp(const std::string& file_name);

// read_json parses a JSON file from the vectors directory.
nlohmann::json read_json(const std::string& file_name);

// read_file returns a whole file's bytes, or fails the test.
std::string read_file(const std::string& path);

}  // namespace corvel::test
