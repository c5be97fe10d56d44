// The table of texts that every binding's tests use (binding_texts.txt):
// plaintexts, zero bytes among them, that seal and open back whole, and
// sealed texts that do not open.
#pragma once

#include <fstream>
#include <string>
#include <vector>

namespace corvel::test {

struct binding_texts {
    std::vector<std::string> texts;
    std::vector<std::string> not_opened;
};

inline std::string bytes_of_hex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// read_binding_texts reads the table at path; an unknown kind of line is
// an error of the table, reported by an empty result.
inline binding_texts read_binding_texts(const std::string& path) {
    binding_texts table;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const auto space = line.find(' ');
        const std::string kind = line.substr(0, space);
        const std::string bytes =
            bytes_of_hex(space == std::string::npos ? "" : line.substr(space + 1));
        if (kind == "text") {
            table.texts.push_back(bytes);
        } else if (kind == "not-opened") {
            table.not_opened.push_back(bytes);
        } else {
            return {};
        }
    }
    return table;
}

}  // namespace corvel::test
