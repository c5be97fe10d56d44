// What each mode's open_bytes returns: its engine's result under the build
// key, or, in a rotation build where the tag does not match, the opening
// under the previous key.
#pragma once

#include <cstdint>

#include "build_constants.h"
#include "cipher/engine_results.h"
#include "cipher/sealing.h"

namespace corvel {

// The text's pointers and length are read only in a rotation build.
inline int open_or_previous(int result, [[maybe_unused]] const std::uint8_t* tag,
                            [[maybe_unused]] const std::uint8_t* ciphertext,
                            [[maybe_unused]] std::uint32_t length,
                            [[maybe_unused]] std::uint8_t* plaintext_out) {
#if CORVEL_HAS_PREVIOUS
    if (result == tag_mismatch) {
        return open_previous_bytes(tag, ciphertext, length, plaintext_out);
    }
#endif
    return result;
}

}  // namespace corvel
