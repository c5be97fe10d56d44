// corvel for C++17 and later: seal and open texts without the C calling protocol.
//
//   #include "corvel.hpp"
//   std::string sealed = corvel::seal("attack at dawn");
//   std::optional<std::string> text = corvel::open(sealed, 14);
//   if (!text) { /* changed text, wrong length, or another build's text */ }
//
// Header-only, over the three C exports of corvel.h, which stay as they are.
// Each call takes the lock below, calls the export, copies the result out and
// calls FreeDLL() before it returns, on every path, exceptions included.
//
// Results and errors
//  - seal returns the sealed text.
//  - open returns the plaintext, or std::nullopt when the sealed text does
//    not open (a changed text, a wrong length, a text of another key, IV or
//    additional data). Not opening is an answer, not an error.
//  - corvel::error (a std::runtime_error) is thrown when the library fails
//    (the export returned null): what() names the step with the message the
//    library logged in "AgentLog.log" in the current directory, when it
//    logged one during the call.
//  - std::invalid_argument is thrown, before the library is called, for what
//    cannot pass through the C interface: a text or sealed text holding a NUL
//    byte, an empty text, a length above 2^31 - 1.
//  - std::bad_alloc may be thrown while the result is copied out.
//
// The lock
//  The library keeps its last result in one process-wide slot, so every
//  caller in the process must serialise its calls, from each call up to its
//  FreeDLL(). By default the lock is corvel::call_mutex(), a function-local
//  static std::mutex. It serialises the callers of this header within one
//  module (an executable or a shared library): a DLL, or a shared object
//  built with hidden visibility, that includes this header has a mutex of its
//  own, and C code calling zr_encrypt directly takes none of them. When the
//  process has callers of either kind, define CORVEL_HPP_EXTERNAL_LOCK before
//  including this header, in every module, and define these two functions
//  once in the process (for example in the executable, exported to its
//  modules); C callers take the same pair around each call and its FreeDLL():
//    extern "C" void corvel_lock(void);
//    extern "C" void corvel_unlock(void);
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "corvel.h"

#if defined(CORVEL_HPP_EXTERNAL_LOCK)
extern "C" void corvel_lock(void);
extern "C" void corvel_unlock(void);
#endif

namespace corvel {

// error: the library failed a call (it returned null). what() holds the
// step and the library's logged message where there is one.
class error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The largest plaintext length the C interface can carry.
inline constexpr std::size_t max_length = INT32_MAX;

#if !defined(CORVEL_HPP_EXTERNAL_LOCK)
// call_mutex is the lock of this header's callers within one module.
inline std::mutex& call_mutex() {
    static std::mutex mutex;
    return mutex;
}
#endif

namespace detail {

inline constexpr const char* log_name = "AgentLog.log";

// call_lock holds the lock for one call and its FreeDLL().
class call_lock {
public:
#if defined(CORVEL_HPP_EXTERNAL_LOCK)
    call_lock() {
        corvel_lock();
    }
    ~call_lock() {
        corvel_unlock();
    }
#else
    call_lock() {
        call_mutex().lock();
    }
    ~call_lock() {
        call_mutex().unlock();
    }
#endif
    call_lock(const call_lock&) = delete;
    call_lock& operator=(const call_lock&) = delete;
};

// free_guard calls FreeDLL() when the scope ends, however it ends.
class free_guard {
public:
    free_guard() = default;
    ~free_guard() { FreeDLL(); }
    free_guard(const free_guard&) = delete;
    free_guard& operator=(const free_guard&) = delete;
};

// log_size is the size of the log before a call: 0 when there is none, -1
// when it is anything but a regular file (then it is never read).
inline std::intmax_t log_size() noexcept {
    namespace fs = std::filesystem;
    std::error_code failure;
    const fs::file_status status = fs::symlink_status(log_name, failure);
    if (status.type() == fs::file_type::not_found) {
        return 0;
    }
    if (failure || status.type() != fs::file_type::regular) {
        return -1;
    }
    const auto size = fs::file_size(log_name, failure);
    return failure ? -1 : static_cast<std::intmax_t>(size);
}

// logged_message is the message of the last line appended to the log since
// it had size before, without its time stamp; "" when none was appended.
inline std::string logged_message(std::intmax_t before) {
    const std::intmax_t after = before < 0 ? -1 : log_size();
    if (after <= before) {
        return "";
    }
    // A log line is short: the last 4 KiB appended hold it.
    const std::intmax_t start = after - before > 4096 ? after - 4096 : before;
    std::string tail(static_cast<std::size_t>(after - start), '\0');
    std::ifstream in(log_name, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(start));
    in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    tail.resize(static_cast<std::size_t>(in.gcount()));
    while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r')) {
        tail.pop_back();
    }
    const auto line_start = tail.find_last_of('\n');
    std::string line = line_start == std::string::npos ? tail : tail.substr(line_start + 1);
    const auto separator = line.find("] - ");
    return separator == std::string::npos ? line : line.substr(separator + 4);
}

inline error failure(const char* what, std::intmax_t log_before) {
    const std::string message = logged_message(log_before);
    if (message.empty()) {
        return error(std::string("corvel: ") + what + " failed; see " + log_name);
    }
    return error(std::string("corvel: ") + what + " failed: " + message + " (logged in " +
                 log_name + ")");
}

// c_text copies text into a NUL-terminated string, refusing a NUL inside.
inline std::string c_text(std::string_view text, const char* what) {
    if (text.find('\0') != std::string_view::npos) {
        throw std::invalid_argument(std::string("corvel: ") + what +
                                    " holds a NUL byte, which the C interface cannot pass");
    }
    return std::string(text);
}

}  // namespace detail

// seal returns the sealed text of text: 1 to 2^29 - 1 bytes, no NUL.
inline std::string seal(std::string_view text) {
    const std::string input = detail::c_text(text, "the text to seal");
    if (input.empty()) {
        throw std::invalid_argument("corvel: the text to seal is empty");
    }
    const detail::call_lock lock;
    const std::intmax_t log_before = detail::log_size();
    const detail::free_guard free_result;
    const char* result = zr_encrypt(input.c_str());
    if (result == nullptr) {
        throw detail::failure("sealing", log_before);
    }
    return std::string(result);
}

// open returns the text of length bytes sealed in sealed, or std::nullopt
// when the sealed text does not open. A plaintext that holds a zero byte
// comes back whole, all length bytes of it; one that starts with a zero byte
// reads as a text that does not open, as it does through the C interface.
inline std::optional<std::string> open(std::string_view sealed, std::size_t length) {
    const std::string input = detail::c_text(sealed, "the sealed text");
    if (length > max_length) {
        throw std::invalid_argument("corvel: a length above 2^31 - 1 cannot be opened");
    }
    const detail::call_lock lock;
    const std::intmax_t log_before = detail::log_size();
    const detail::free_guard free_result;
    const char* result = zr_decrypt(input.c_str(), static_cast<std::int32_t>(length));
    if (result == nullptr) {
        throw detail::failure("opening", log_before);
    }
    // An opened text fills length bytes; one that does not open starts with
    // a NUL (a sealed text is never of an empty text).
    if (length == 0 || result[0] == '\0') {
        return std::nullopt;
    }
    return std::string(result, length);
}

}  // namespace corvel
