// The build's sealing mode as an ELF note (owner "corvel", type 1, the mode's
// name as its text), so that a host or `readelf -n` can tell a library's mode
// from the loaded file without an export; a rotation build adds a note of
// type 2 with the mode of the previous key whose texts it also opens. Windows
// builds carry them in the version record instead (SealingMode,
// PreviousSealingMode).
#pragma once

#include <cstdint>

namespace corvel {

inline constexpr std::uint32_t mode_note_type = 1;
inline constexpr std::uint32_t previous_mode_note_type = 2;

}  // namespace corvel

#if defined(__ELF__)
// CORVEL_MODE_NOTE(text) emits the note in assembly, so that no compiler
// instrumentation (AddressSanitizer's red zones) pads it, into a section that
// the linker maps into the library's note segment; CORVEL_PREVIOUS_MODE_NOTE
// the previous key's. The text is a mode's name, three letters.
#define CORVEL_MODE_NOTE(mode_text) CORVEL_NOTE("1", mode_text)
#define CORVEL_PREVIOUS_MODE_NOTE(mode_text) CORVEL_NOTE("2", mode_text)
#define CORVEL_NOTE(type_text, mode_text)         \
    asm(".pushsection .note.corvel,\"a\",@note\n" \
        ".balign 4\n"                             \
        ".long 7\n"                               \
        ".long 4\n"                               \
        ".long " type_text                        \
        "\n"                                      \
        ".asciz \"corvel\"\n"                     \
        ".balign 4\n"                             \
        ".asciz \"" mode_text                     \
        "\"\n"                                    \
        ".balign 4\n"                             \
        ".popsection\n")
#else
#define CORVEL_MODE_NOTE(mode_text) static_assert(true)
#define CORVEL_PREVIOUS_MODE_NOTE(mode_text) static_assert(true)
#endif
