// The decryption envelope: the sealed text is decoded straight into the
// envelope buffer, whose first 16 bytes are the tag and whose next length
// bytes the ciphertext, and the plaintext goes into a result buffer of
// length + 1 bytes held by the result slot once the tag has matched.
#include "cipher/sealing.h"
#include "common/checked_copy.h"
#include "encoding/base64.h"
#include "interface/envelope.h"
#include "interface/heap.h"
#include "interface/result_slot.h"
#include "log/write_log.h"

namespace corvel {

char* open_text(const char* sealed_text, std::int32_t length) {
    // No buffer can have a negative size.
    if (length < 0) {
        write_log("in malloc fail!");
        return nullptr;
    }
    // A null sealed text is an empty one.
    if (sealed_text == nullptr) {
        sealed_text = "";
    }
    const auto n = static_cast<std::size_t>(length);
    const bool in_range = n < max_text_size;

    // Only the first 16 + length bytes of the envelope are ever read, so only
    // the characters that encode them are decoded; that also bounds the
    // envelope buffer by the text rather than by length. For a length out of
    // range, four characters tell an empty envelope from one that is not.
    const std::size_t characters =
        bounded_length(sealed_text, in_range ? base64_encoded_size(tag_size + n) : 4);
    working_buffer envelope(characters / 4 * 3 + 2);
    if (!envelope) {
        write_log("in malloc fail!");
        return nullptr;
    }
    const std::size_t envelope_size = base64_decode_to(sealed_text, characters, envelope.data());
    if (envelope_size == 0) {
        write_log("decrypt input empty!");
        return nullptr;
    }

    // The result buffer comes zeroed: whatever does not open below is an
    // empty text in length + 1 zero bytes, as a host that reads length bytes
    // of every result expects.
    result_writer result(in_range ? n + 1 : 1, result_writer::start::zeroed);
    if (!result) {
        write_log("out malloc fail!");
        return nullptr;
    }
    // An envelope too short for the tag and length ciphertext bytes does not
    // open, like one whose tag does not match; nothing is read past its end.
    if (!in_range || envelope_size < tag_size + n) {
        return result.empty();
    }

    working_buffer plaintext(n);
    if (!plaintext) {
        write_log("output malloc fail!");
        return nullptr;
    }
    // A text that does not open leaves no plaintext behind, and the result
    // buffer holds only its zeros.
    const std::uint8_t* tag = envelope.data();
    if (open_bytes(tag, tag + tag_size, static_cast<std::uint32_t>(n), plaintext.data()) != 0) {
        return result.empty();
    }
    // The whole buffer: a copy that fails may clear all of it.
    if (memcpy_s(result.write(n + 1), n + 1, plaintext.data(), n) != 0) {
        write_log("memcpy_s fail!");
        return nullptr;
    }
    return result.finish();
}

}  // namespace corvel
