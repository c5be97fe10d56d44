// The exports of the corvel library, bound by name in a library loaded at
// run time, as any host binds them: the three of the result slot and the
// five of the buffer interface. Shared by the command-line host and the
// tests that drive the built library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "dynamic_library.h"

namespace corvel {

class library_binding {
public:
    using encrypt_function = char* (*)(const char*);
    using decrypt_function = char* (*)(const char*, std::int32_t);
    using free_function = void (*)();
    using sealed_size_function = std::size_t (*)(std::size_t);
    using opened_size_function = std::size_t (*)(const char*, std::size_t);
    using seal_to_function = int (*)(const void*, std::size_t, char*, std::size_t, std::size_t*);
    using open_to_function = int (*)(const char*, std::size_t, void*, std::size_t, std::size_t*);
    using status_text_function = const char* (*)(int);

    explicit library_binding(const std::string& path) : library_(path) {
        zr_encrypt = library_.function<encrypt_function>("zr_encrypt");
        zr_decrypt = library_.function<decrypt_function>("zr_decrypt");
        free_dll = library_.function<free_function>("FreeDLL");
        zr_sealed_size = library_.function<sealed_size_function>("zr_sealed_size");
        zr_opened_size = library_.function<opened_size_function>("zr_opened_size");
        zr_seal_to = library_.function<seal_to_function>("zr_seal_to");
        zr_open_to = library_.function<open_to_function>("zr_open_to");
        zr_status_text = library_.function<status_text_function>("zr_status_text");
    }

    // loaded: the library file was loaded (error() says why not); bound: and
    // it holds all three exports.
    bool loaded() const { return library_.loaded(); }
    bool bound() const {
        return zr_encrypt != nullptr && zr_decrypt != nullptr && free_dll != nullptr;
    }
    // buffer_bound: it holds the five exports of the buffer interface.
    bool buffer_bound() const {
        return zr_sealed_size != nullptr && zr_opened_size != nullptr && zr_seal_to != nullptr &&
               zr_open_to != nullptr && zr_status_text != nullptr;
    }
    const std::string& error() const { return library_.error(); }

    encrypt_function zr_encrypt = nullptr;
    decrypt_function zr_decrypt = nullptr;
    free_function free_dll = nullptr;
    sealed_size_function zr_sealed_size = nullptr;
    opened_size_function zr_opened_size = nullptr;
    seal_to_function zr_seal_to = nullptr;
    open_to_function zr_open_to = nullptr;
    status_text_function zr_status_text = nullptr;

private:
    dynamic_library library_;
};

}  // namespace corvel
