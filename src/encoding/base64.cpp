// Base64 with the standard alphabet (RFC 4648 section 4): the public codec
// functions, on the kernel of the chosen kernel record (platform/kernel_table.h). The encoder
// writes exactly RFC 4648 text; the decoder takes the longest run of alphabet characters at the
// start of its input, decodes it and ignores the rest, so it never fails. Both keep their working
// storage local and are reentrant.
//
// A vector kernel, where the processor has one, does the bulk and the
// portable code finishes (base64_strategies.h), so every kernel writes the
// portable codec's output to the bit.
#include "encoding/base64.h"

#include <cstddef>

#include "encoding/base64_strategies.h"
#include "platform/kernel_table.h"

namespace corvel {

void base64_encode_to(const std::uint8_t* data, std::size_t length, char* out) {
    std::size_t done = 0;
    if (const base64_encode_fn kernel = active_kernels().base64_encode) {
        done = kernel(data, length, out);
    }
    base64_encode_portable(data + done, length - done, out + done / 3 * 4);
}

std::size_t base64_decode_to(const char* text, std::size_t text_length, std::uint8_t* out) {
    std::size_t done = 0;
    if (const base64_decode_fn kernel = active_kernels().base64_decode) {
        done = kernel(text, text_length, out);
    }
    const std::size_t written = done / 4 * 3;
    return written + base64_decode_portable(text + done, text_length - done, out + written);
}

std::string base64_encode(const std::uint8_t* data, std::uint32_t length) {
    // size_t holds 4 * ceil(2^32 / 3) without overflow on the 64-bit targets.
    std::string result(base64_encoded_size(length), '\0');
    base64_encode_to(data, length, result.data());
    return result;
}

std::string base64_decode(const std::string& text) {
    std::string result(text.size() / 4 * 3 + 2, '\0');
    const std::size_t written =
        base64_decode_to(text.data(), text.size(), reinterpret_cast<std::uint8_t*>(result.data()));
    result.resize(written);
    return result;
}

}  // namespace corvel
