// Reading the build key file: 32 hex digits, optionally surrounded by white
// space. Errors say what is wrong, never what the file holds.
#include <cstdio>

#include "tablegen/gen_round_tables.h"

namespace corvel {

namespace {

bool is_space(int c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

int hex_value(int c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

bool read_key_file(const std::string& path, std::uint8_t key[16], std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = "build key file '" + path + "' cannot be opened";
        return false;
    }
    int digits = 0;
    bool trailing = false;  // white space after the digits has begun
    bool ok = true;
    for (int c; ok && (c = std::fgetc(f)) != EOF;) {
        if (is_space(c)) {
            trailing = digits > 0;
            continue;
        }
        const int v = hex_value(c);
        if (v < 0 || trailing || digits == 32) {
            ok = false;
            break;
        }
        if (digits % 2 == 0) {
            key[digits / 2] = static_cast<std::uint8_t>(v << 4);
        } else {
            key[digits / 2] = static_cast<std::uint8_t>(key[digits / 2] | v);
        }
        ++digits;
    }
    const bool read_error = std::ferror(f) != 0;
    std::fclose(f);
    if (read_error) {
        error = "build key file '" + path + "' cannot be read";
        return false;
    }
    if (!ok || digits != 32) {
        // Leave no part of a malformed key behind.
        volatile std::uint8_t* wipe = key;
        for (int i = 0; i < 16; ++i) {
            wipe[i] = 0;
        }
        error = "build key file '" + path +
                "' is malformed: it must hold exactly 32 hex digits (16 bytes), optionally "
                "surrounded by white space";
        return false;
    }
    return true;
}

}  // namespace corvel
