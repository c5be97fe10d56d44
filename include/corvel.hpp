// corvel for C++20: seal and open texts of any bytes.
//
//   #include "corvel.hpp"
//   std::string sealed = corvel::seal("attack at dawn");
//   std::optional<std::string> text = corvel::open(sealed);
//   if (!text) { /* changed, cut, not Base64, or another build's text */ }
//
// Header-only, over the buffer interface of corvel.h (zr_seal_to,
// zr_open_to): no lock, no result slot, no log, so any number of threads may
// call these functions at once, beside any other caller of the library.
//
// Results and errors
//  - seal returns the sealed text of any bytes, zero bytes included; the
//    empty text seals too.
//  - open returns the plaintext (any bytes, in a std::string), or
//    std::nullopt when the sealed text does not open. Not opening is an
//    answer, not an error. The sealed text carries its own length.
//  - Every other failure throws corvel::error, whose status() is the
//    library's ZR_ code and whose what() names the step and the library's
//    sentence for it (a text longer than 2^29 - 1 bytes, say).
//  - std::bad_alloc may be thrown for the memory of a result.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "corvel.h"

namespace corvel {

// error: a call failed for another reason than a text that does not open.
class error : public std::runtime_error {
public:
    error(int status, const char* step)
        : std::runtime_error(std::string("corvel: ") + step + " failed: " + zr_status_text(status)),
          status_(status) {}
    int status() const noexcept { return status_; }

private:
    int status_;
};

// seal returns the sealed text of data: up to 2^29 - 1 bytes of any value.
inline std::string seal(std::span<const std::byte> data) {
    // zr_sealed_size is 0 for a text too long; zr_seal_to then says so.
    std::string sealed(zr_sealed_size(data.size()), '\0');
    std::size_t written = 0;
    const int status = zr_seal_to(data.data(), data.size(), sealed.data(), sealed.size(), &written);
    if (status != ZR_OK) {
        throw error(status, "sealing");
    }
    sealed.resize(written);
    return sealed;
}

inline std::string seal(std::string_view text) {
    return seal(std::as_bytes(std::span<const char>(text.data(), text.size())));
}

// A string literal is a text, not an array of bytes with its NUL.
inline std::string seal(const char* text) {
    return seal(std::string_view(text));
}

// open returns the plaintext sealed in sealed, or std::nullopt when it does
// not open.
inline std::optional<std::string> open(std::string_view sealed) {
    // Room for all the characters could decode to: the call need not
    // measure the text first.
    std::string text(sealed.size() / 4 * 3 + 2, '\0');
    std::size_t written = 0;
    const int status = zr_open_to(sealed.data(), sealed.size(), text.data(), text.size(), &written);
    if (status == ZR_NOT_OPENED) {
        return std::nullopt;
    }
    if (status != ZR_OK) {
        throw error(status, "opening");
    }
    text.resize(written);
    return text;
}

// open with the plaintext's length as well: std::nullopt also when the
// plaintext is not length bytes long, as the result-slot interface answers.
inline std::optional<std::string> open(std::string_view sealed, std::size_t length) {
    std::optional<std::string> text = open(sealed);
    if (text && text->size() != length) {
        return std::nullopt;
    }
    return text;
}

}  // namespace corvel
