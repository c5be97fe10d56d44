// The three exports of the corvel library, bound by name in a library loaded
// at run time, as any host binds them. Shared by the command-line host and
// the tests that drive the built library.
#pragma once

#include <cstdint>
#include <string>

#include "dynamic_library.h"

namespace corvel {

class library_binding {
public:
    using encrypt_function = char* (*)(const char*);
    using decrypt_function = char* (*)(const char*, std::int32_t);
    using free_function = void (*)();

    explicit library_binding(const std::string& path) : library_(path) {
        zr_encrypt = library_.function<encrypt_function>("zr_encrypt");
        zr_decrypt = library_.function<decrypt_function>("zr_decrypt");
        free_dll = library_.function<free_function>("FreeDLL");
    }

    // loaded: the library file was loaded (error() says why not); bound: and
    // it holds all three exports.
    bool loaded() const { return library_.loaded(); }
    bool bound() const {
        return zr_encrypt != nullptr && zr_decrypt != nullptr && free_dll != nullptr;
    }
    const std::string& error() const { return library_.error(); }

    encrypt_function zr_encrypt = nullptr;
    decrypt_function zr_decrypt = nullptr;
    free_function free_dll = nullptr;

private:
    dynamic_library library_;
};

}  // namespace corvel
