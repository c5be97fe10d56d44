#include "operations.h"

#include <cstdint>
#include <mutex>
#include <string>

#include "cipher/sealing.h"
#include "corvel.h"
#include "encoding/base64.h"
#include "report.h"

namespace corvel::cli {

namespace {

constexpr std::size_t tag_size = seal_tag_size;

// A library without the buffer interface (one built before it, given to
// reseal --from) is called through its result slot, one call at a time in
// the process; it logs its reason in AgentLog.log.
std::mutex& result_slot_lock() {
    static std::mutex lock;
    return lock;
}

const char* const result_slot_reason =
    "the library returned no result (it logs why in AgentLog.log)";

// seal_bytes_with seals text (any bytes) into out; false with the reason.
bool seal_bytes_with(const library_functions& lib, const std::string& text, std::string& out,
                     std::string& reason) {
    if (lib.buffer_bound()) {
        out.assign(lib.zr_sealed_size(text.size()), '\0');
        std::size_t written = 0;
        const int status =
            lib.zr_seal_to(text.data(), text.size(), out.data(), out.size(), &written);
        if (status != ZR_OK) {
            reason = lib.zr_status_text(status);
            return false;
        }
        out.resize(written);
        return true;
    }
    const std::lock_guard<std::mutex> lock(result_slot_lock());
    const char* result = lib.zr_encrypt(text.c_str());
    if (result != nullptr) {
        out = result;
    }
    lib.free_dll();
    reason = result_slot_reason;
    return result != nullptr;
}

// An answer of open_bytes_with.
enum class opened { text, not_opened, failed };

// open_bytes_with opens sealed into out. length is the plaintext's length,
// or -1 for the length the sealed text carries; a text of another length
// does not open.
opened open_bytes_with(const library_functions& lib, const std::string& sealed, std::int32_t length,
                       std::string& out, std::string& reason) {
    if (lib.buffer_bound()) {
        // Room for all the characters could decode to.
        out.assign(sealed.size() / 4 * 3 + 2, '\0');
        std::size_t written = 0;
        const int status =
            lib.zr_open_to(sealed.data(), sealed.size(), out.data(), out.size(), &written);
        if (status == ZR_NOT_OPENED) {
            return opened::not_opened;
        }
        if (status != ZR_OK) {
            reason = lib.zr_status_text(status);
            return opened::failed;
        }
        out.resize(written);
        return length < 0 || written == static_cast<std::size_t>(length) ? opened::text
                                                                         : opened::not_opened;
    }
    if (length < 0) {
        const std::size_t decoded = corvel::base64_decode(sealed).size();
        length = decoded <= tag_size              ? 0
                 : decoded - tag_size > INT32_MAX ? INT32_MAX
                                                  : static_cast<std::int32_t>(decoded - tag_size);
    }
    const std::lock_guard<std::mutex> lock(result_slot_lock());
    const char* result = lib.zr_decrypt(sealed.c_str(), length);
    if (result != nullptr) {
        out = result;
    }
    lib.free_dll();
    reason = result_slot_reason;
    // A text sealed by corvel is never empty, so an empty text is one that
    // did not open; the result ends at its first zero byte.
    return result == nullptr ? opened::failed : out.empty() ? opened::not_opened : opened::text;
}

}  // namespace

int seal_one(const library_functions& lib, const std::string& text, const std::string& where,
             std::string& out, std::ostream& err) {
    if (text.empty()) {
        err << "corvel: " << where << "an empty text cannot be sealed\n";
        return exit_usage;
    }
    if (text.find('\0') != std::string::npos) {
        err << "corvel: " << where << "a text cannot hold a zero byte\n";
        return exit_usage;
    }
    std::string reason;
    if (!seal_bytes_with(lib, text, out, reason)) {
        return report_failure(err, where, "sealing", reason);
    }
    return exit_ok;
}

int open_one(const library_functions& lib, const std::string& sealed, std::int32_t length,
             const std::string& where, std::string& out, std::ostream& err) {
    if (sealed.empty()) {
        err << "corvel: " << where << "an empty sealed text cannot be opened\n";
        return exit_usage;
    }
    // The library's decoder reads up to the first character outside the
    // alphabet; a text with nothing before it is not a sealed text at all.
    if (corvel::base64_alphabet_prefix(sealed.data(), sealed.size()) < 2) {
        err << "corvel: " << where << "the sealed text is not Base64\n";
        return exit_not_opened;
    }
    std::string reason;
    const opened answer = open_bytes_with(lib, sealed, length, out, reason);
    if (answer == opened::failed) {
        return report_failure(err, where, "opening", reason);
    }
    if (answer == opened::not_opened) {
        out.clear();
        err << "corvel: " << where
            << "the sealed text does not open (changed, wrong length, or sealed by another "
               "build)\n";
        return exit_not_opened;
    }
    return exit_ok;
}

int reseal_one(const library_functions& old_lib, const library_functions& lib,
               const std::string& sealed, const std::string& where, std::string& out,
               std::ostream& err) {
    std::string text;
    const int status = open_one(old_lib, sealed, -1, where, text, err);
    if (status != exit_ok) {
        return status;
    }
    if (!old_lib.buffer_bound() && corvel::base64_decode(sealed).size() != tag_size + text.size()) {
        err << "corvel: " << where
            << "the opened text holds a zero byte, which a sealed text cannot carry\n";
        return exit_failure;
    }
    std::string reason;
    if (!seal_bytes_with(lib, text, out, reason)) {
        return report_failure(err, where, "sealing", reason);
    }
    return exit_ok;
}

}  // namespace corvel::cli
