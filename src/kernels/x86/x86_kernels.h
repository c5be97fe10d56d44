// The x86-64 kernels that the records x86_ssse3.cpp, x86_avx2.cpp and
// x86_avx512.cpp name, each with the contract of its record operation
// (kernels/kernel_record.h). Built only for x86-64; each function carries
// its target attribute, so the library still runs on processors without the
// instructions as long as only a record the processor runs calls it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cipher/aes_byte_planes.h"

namespace corvel {

// The byte-sliced counter kernel (AVX-512 VBMI). The state of 64 blocks (a
// group) is held as 16 byte planes of 64 bytes, plane 4w + i holding byte i
// of word w of every block. One lookup of a table for a whole group is, per
// byte plane, two two-register byte permutes (entries 0-127 and 128-255) and
// a blend on bit 7 of the index; each round is the same sixteen lookups and
// XORs as aes_round. Nothing but the tables' entries is moved: no key, round
// key or S-box is formed.
//
// Apart from round 0's twelve lookups at the prefix's bytes, made once per
// run as the scalar kernel makes them, the addresses the kernel reads and
// writes depend on the count and the pointers alone: no byte of the counter
// word or of any round's state chooses one.
void aes_encrypt_counter_run_vbmi(const aes_byte_planes& planes, const std::uint8_t* prefix,
                                  std::uint32_t first, std::size_t count, std::uint8_t* out);

// Counter runs from this many blocks take the byte-sliced kernel: shorter
// runs are faster on the scalar kernel (bench/README.md).
inline constexpr std::size_t aes_vbmi_min_blocks = 28;

// Blocks of one group, and groups that share one pass over the planes.
inline constexpr std::size_t aes_vbmi_group = 64;
inline constexpr std::size_t aes_vbmi_pass_groups = 8;

// GHASH over count whole blocks, y = (y XOR block) • h for each: the
// carry-less multiply (PCLMULQDQ), and the same on ZMM registers
// (VPCLMULQDQ with AVX-512).
void ghash_blocks_clmul(const std::uint8_t* h, std::uint8_t* y, const std::uint8_t* data,
                        std::size_t count);
void ghash_blocks_vpclmul(const std::uint8_t* h, std::uint8_t* y, const std::uint8_t* data,
                          std::size_t count);

// The Base64 steps (encoding/base64_strategies.h gives their contract) on
// SSSE3, AVX2 and AVX-512 VBMI.
std::size_t base64_encode_ssse3(const std::uint8_t* data, std::size_t length, char* out);
std::size_t base64_decode_ssse3(const char* text, std::size_t text_length, std::uint8_t* out);
std::size_t base64_encode_avx2(const std::uint8_t* data, std::size_t length, char* out);
std::size_t base64_decode_avx2(const char* text, std::size_t text_length, std::uint8_t* out);
std::size_t base64_encode_vbmi(const std::uint8_t* data, std::size_t length, char* out);
std::size_t base64_decode_vbmi(const char* text, std::size_t text_length, std::uint8_t* out);

}  // namespace corvel
