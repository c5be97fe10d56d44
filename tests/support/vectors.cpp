/*
 * Turns vector files into values the tests compare with: raw text, bytes, records of named fields,
 * or parsed JSON. Both file readers resolve a name through vector_path and take the content from
 * read_file, which reports an unreadable file as a test failure and returns an empty string.
 * Malformed hex and a missing field throw instead, so a mistake in a vector surfaces where the
 * value is used.
 */
#include "support/vectors.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace corvel::test {

namespace {

std::string trim(const std::string& s) {
    const char* ws = " \t\r\n";
    const auto b = s.find_first_not_of(ws);
    if (b == std::string::npos) {
        return "";
    }
    // The early return has ruled out blank input, so find_last_not_of finds a character. For " ab
    // " b is 1 and the last index 2, giving a length of 2.
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    throw std::invalid_argument("not a hex digit");
}

}  // namespace

bytes from_hex(const std::string& hex) {
    // An even length keeps the index 2 * i + 1 below inside the string. Empty input passes and
    // gives no bytes.
    if (hex.size() % 2 != 0) {
        throw std::invalid_argument("odd number of hex digits");
    }
    bytes out(hex.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<std::uint8_t>(hex_digit(hex[2 * i]) << 4 | hex_digit(hex[2 * i + 1]));
    }
    return out;
}

std::string to_hex(const std::uint8_t* data, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * size);
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

const std::string& rsp_record::at(const std::string& name) const {
    auto it = fields.find(name);
    if (it == fields.end()) {
        throw std::out_of_range("record at line " + std::to_string(line) + " has no " + name);
    }
    return it->second;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "cannot read " << path;
        // ADD_FAILURE does not stop the test, so callers go on with empty text: read_rsp then
        // reports a second failure and read_json throws a parse error.
        return {};
    }
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<rsp_record> read_rsp(const std::string& file_name) {
    std::istringstream in(read_file(vector_path(file_name)));
    std::vector<rsp_record> records;
    std::map<std::string, std::string> group;
    std::string section;
    rsp_record current;
    bool open = false;
    bool group_closed = false;  // a header after records starts a new group
    int line_number = 0;
    // Runs at a blank line, at a header and at the end of the file. Without an open record it does
    // nothing, so repeated blank lines add no empty records.
    auto close = [&] {
        if (open) {
            records.push_back(current);
            open = false;
        }
    };
    for (std::string raw; std::getline(in, raw);) {
        ++line_number;
        const std::string line = trim(raw);
        if (line.empty()) {
            close();
            continue;
        }
        if (line[0] == '#') {
            continue;
        }
        if (line.front() == '[' && line.back() == ']') {
            close();
            const std::string inner = line.substr(1, line.size() - 2);
            const auto eq = inner.find('=');
            if (eq == std::string::npos) {
                section = trim(inner);
                group.clear();
            } else {
                // Adjacent headers add up: [Keylen = 128] and then [IVlen = 96] are both in force.
                // The first such header after a record drops the old ones.
                if (group_closed) {
                    group.clear();
                    group_closed = false;
                }
                group[trim(inner.substr(0, eq))] = trim(inner.substr(eq + 1));
            }
            continue;
        }
        if (!open) {
            current = rsp_record{};
            current.group = group;
            current.section = section;
            current.line = line_number;
            open = true;
            group_closed = true;
        }
        // The split is at the first "=", so further ones stay in the value.
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            current.fields[line] = "";
        } else {
            current.fields[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
        }
    }
    // The last record may end with the file instead of a blank line.
    close();
    if (records.empty()) {
        ADD_FAILURE() << file_name << " holds no record: nothing of it compared";
    }
    return records;
}

nlohmann::json read_json(const std::string& file_name) {
    return nlohmann::json::parse(read_file(vector_path(file_name)));
}

}  // namespace corvel::test
