// Sealing into the caller's buffer: the envelope is sealed into the tail of
// out, and its Base64 text written from the front of out, so the call needs
// no memory of its own beyond a stack buffer.
#include "cipher/sealing.h"
#include "encoding/base64.h"
#include "interface/buffer_interface.h"
#include "interface/envelope.h"

namespace corvel {

namespace {

// The envelope is encoded a chunk at a time through a copy on the stack, so
// the text written at the front never overtakes the envelope bytes not yet
// read behind it (see seal_to). A multiple of 48, a whole step of every
// vector kernel.
constexpr std::size_t encode_chunk = 3072;

}  // namespace

std::size_t sealed_size(std::size_t length) {
    if (length >= max_text_size) {
        return 0;
    }
    return base64_encoded_size(tag_size + length) + 1;
}

int seal_to(const void* data, std::size_t length, char* out, std::size_t capacity,
            std::size_t* written) {
    if (written == nullptr) {
        return ZR_BAD_ARGUMENT;
    }
    *written = 0;
    if ((data == nullptr && length != 0) || (out == nullptr && capacity != 0)) {
        return ZR_BAD_ARGUMENT;
    }
    if (length >= max_text_size) {
        return ZR_TOO_LONG;
    }
    const std::size_t needed = sealed_size(length);
    if (capacity < needed) {
        *written = needed;
        return ZR_BUFFER_TOO_SMALL;
    }

    // The envelope, L = length + 16 bytes, ends where the sealed text's NUL
    // goes, so it starts at offset = 4 * ceil(L / 3) + 1 - L, at least
    // ceil(L / 3) + 1. Chunk c (every chunk before the last one full) is
    // copied out before its text is written; that text ends at 4 / 3 of the
    // chunk's end, which stays below offset plus the next chunk's start since
    // offset is above a third of L.
    const std::size_t envelope_size = tag_size + length;
    const std::size_t text_size = needed - 1;
    auto* envelope = reinterpret_cast<std::uint8_t*>(out + needed - envelope_size);
    const auto* text = static_cast<const std::uint8_t*>(data);
    static const std::uint8_t no_text = 0;
    if (seal_bytes(text != nullptr ? text : &no_text, static_cast<std::uint32_t>(length), envelope,
                   envelope + tag_size) != 0) {
        // With the build's fixed arguments the cipher has nothing to refuse;
        // an engine that still did left only ciphertext behind.
        std::memset(envelope, 0, envelope_size);
        return ZR_BAD_ARGUMENT;
    }
    std::uint8_t chunk[encode_chunk];
    for (std::size_t done = 0; done < envelope_size; done += encode_chunk) {
        const std::size_t n =
            envelope_size - done < encode_chunk ? envelope_size - done : encode_chunk;
        std::memcpy(chunk, envelope + done, n);
        base64_encode_to(chunk, n, out + done / 3 * 4);
    }
    out[text_size] = '\0';
    *written = text_size;
    return ZR_OK;
}

}  // namespace corvel
