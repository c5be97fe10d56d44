// The build key file: 2 hex digits per key byte, optionally surrounded by
// white space. This is the one place that judges a key file; errors say what
// is wrong and name the file, never what it holds.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/secure_clear.h"
#include "tablegen/gen_round_tables.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace corvel {

namespace {

// A key file is a line of hex digits; anything much larger is not one.
constexpr std::uintmax_t max_key_file_size = 4096;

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

std::string named(const std::string& path, const std::string& what) {
    return "build key file '" + path + "' " + what;
}

std::string format_rule(std::size_t key_size) {
    return "it must hold exactly " + std::to_string(2 * key_size) + " hex digits (" +
           std::to_string(key_size) + " bytes), optionally surrounded by white space";
}

// parse_key reads the digits from f into key; false for anything but exactly
// 2 * key_size digits with white space around them only.
bool parse_key(std::FILE* f, std::uint8_t* key, std::size_t key_size) {
    const std::size_t wanted = 2 * key_size;
    std::size_t digits = 0;
    bool trailing = false;  // white space after the digits has begun
    for (int c; (c = std::fgetc(f)) != EOF;) {
        if (is_space(c)) {
            trailing = digits > 0;
            continue;
        }
        const int v = hex_value(c);
        if (v < 0 || trailing || digits == wanted) {
            return false;
        }
        if (digits % 2 == 0) {
            key[digits / 2] = static_cast<std::uint8_t>(v << 4);
        } else {
            key[digits / 2] = static_cast<std::uint8_t>(key[digits / 2] | v);
        }
        ++digits;
    }
    return digits == wanted;
}

// open_private creates path for writing, readable and writable by its owner
// only; it fails when path exists already.
std::FILE* open_private(const std::string& path) {
#if defined(_WIN32)
    const int fd =
        _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    return fd < 0 ? nullptr : _fdopen(fd, "wb");
#else
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* f = fdopen(fd, "wb");
    if (f == nullptr) {
        close(fd);
    }
    return f;
#endif
}

}  // namespace

bool read_key_file(const std::string& path, std::uint8_t* key, std::size_t key_size,
                   std::string& error) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found) {
        error = named(path, "does not exist");
        return false;
    }
    if (status.type() == std::filesystem::file_type::directory) {
        error = named(path, "is a directory, not a file");
        return false;
    }
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (!ec && size > max_key_file_size) {
        error = named(path, "is too large for a key file (" + std::to_string(size) + " bytes)");
        return false;
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = named(path, "cannot be read");
        return false;
    }
    const bool parsed = parse_key(f, key, key_size);
    const bool read_error = std::ferror(f) != 0;
    std::fclose(f);
    if (read_error || !parsed) {
        // Leave no part of a malformed key behind.
        secure_clear(key, key_size);
        error = read_error ? named(path, "cannot be read")
                           : named(path, "is malformed: " + format_rule(key_size));
        return false;
    }
    return true;
}

bool write_new_key_file(const std::string& path, std::size_t key_size, std::string& error) {
    std::uint8_t key[max_key_size];
    if (key_size > sizeof key || !fill_os_random(key, key_size)) {
        secure_clear(key, sizeof key);
        error = "the operating system's random source failed";
        return false;
    }
    static const char digits[] = "0123456789abcdef";
    char text[2 * max_key_size + 1];
    for (std::size_t i = 0; i < key_size; ++i) {
        text[2 * i] = digits[key[i] >> 4];
        text[2 * i + 1] = digits[key[i] & 15];
    }
    text[2 * key_size] = '\n';
    secure_clear(key, sizeof key);

    std::FILE* f = open_private(path);
    if (f == nullptr) {
        secure_clear(text, sizeof text);
        error = errno == EEXIST ? named(path, "exists already; a new key never replaces one")
                                : named(path, "cannot be created");
        return false;
    }
    const bool written = std::fwrite(text, 1, 2 * key_size + 1, f) == 2 * key_size + 1;
    secure_clear(text, sizeof text);
    if (std::fclose(f) != 0 || !written) {
        std::remove(path.c_str());
        error = named(path, "cannot be written");
        return false;
    }
    return true;
}

}  // namespace corvel
