// The Base64 strategies behind base64_encode_to and base64_decode_to: the
// portable code here (base64_portable.cpp) and the vector kernels of the
// kernel records (kernels/kernel_record.h). Internal to the codec.
//
// The portable functions take any input and finish what a vector kernel
// leaves. A vector kernel works on whole steps and returns how far it got:
//   - encode: the number of bytes encoded, a multiple of 3; their
//     characters, 4 per 3 bytes, are at out, and nothing past them is written.
//   - decode: the number of characters decoded, a multiple of 4, all of them
//     alphabet characters (it never goes past a step holding "=" or any other
//     byte outside the alphabet); their bytes, 3 per 4 characters, are at
//     out, and nothing past them is written.
// No kernel reads a byte outside its input: a kernel stops short of the end
// or loads the last step under a mask. The portable code then encodes or
// decodes the rest, which keeps the padding and the stop rules exactly those
// of the portable codec. A vector kernel may only be called where
// the processor runs its record (platform/kernel_table.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvel {

void base64_encode_portable(const std::uint8_t* data, std::size_t length, char* out);
std::size_t base64_decode_portable(const char* text, std::size_t text_length, std::uint8_t* out);

}  // namespace corvel
