// The results of the GCM and SIV engines that a caller tells apart, each
// number with one meaning in both engines; their other failures are the
// small negative numbers each function documents.
#pragma once

namespace corvel {

// The tag (GCM) or the synthetic IV (SIV) does not match the text.
inline constexpr int tag_mismatch = -9;

// S2V was given more than siv_max_components strings of associated data.
inline constexpr int siv_too_many_components = -10;

}  // namespace corvel
