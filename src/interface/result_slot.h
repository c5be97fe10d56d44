// The one process-wide result slot through which every result is handed out.
#pragma once

#include <cstddef>

namespace corvel {

// g_result: the buffer last handed out, or null. g_result_size: its size in
// bytes.
extern char* g_result;
extern std::size_t g_result_size;

// take_result allocates a zeroed result buffer of size bytes, an empty text,
// and stores it into the slot at once, ahead of every later step that can
// fail; a buffer the slot held before is not released. When it cannot be
// allocated the slot is emptied and null returned; the caller logs.
char* take_result(std::size_t size);

// take_unfilled_result is take_result for a buffer that the caller fills
// from byte 0: only byte 0 is cleared, so that it is an empty text at once.
// Where the caller gives up before filling it, empty_result clears it all.
char* take_unfilled_result(std::size_t size);

// empty_result clears the whole of the slot's buffer, an empty text.
void empty_result();

// result_written records that the first size bytes of the slot's buffer
// (at most all of it) are about to receive a plaintext or a sealed text.
void result_written(std::size_t size);

// free_result releases the slot's buffer, cleared first if it was written,
// and empties the slot; with the slot empty it does nothing.
void free_result() noexcept;

}  // namespace corvel
