// The one process-wide result slot through which every result is handed out.
#pragma once

#include <cstddef>

namespace corvel {

// g_result: the buffer last handed out, or null. g_result_size: its size in
// bytes, so that it can be cleared before it is released.
extern char* g_result;
extern std::size_t g_result_size;

// store_result puts a freshly allocated buffer (or null) into the slot. A
// buffer the slot held before is not released.
void store_result(char* buffer, std::size_t size);

// take_result allocates a result buffer of size bytes, stores it into the
// slot at once (ahead of every later step that can fail) and clears it: an
// empty text. When it cannot be allocated the slot is emptied, "out malloc
// fail!" is logged and null returned.
char* take_result(std::size_t size);

// free_result clears and releases the slot's buffer and empties the slot;
// with the slot empty it does nothing.
void free_result();

}  // namespace corvel
