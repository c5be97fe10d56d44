// What differs between Windows and Linux for the library itself: local time
// and the shared, append-only open of a text file.
#pragma once

#include <cstddef>
#include <ctime>

namespace corvel {

// What a newline becomes in a text file on this platform.
#if defined(_WIN32)
inline constexpr char text_line_end[] = "\r\n";
#else
inline constexpr char text_line_end[] = "\n";
#endif

// local_time_now converts the current calendar time (64-bit seconds) to local
// broken-down time in out. When the conversion fails, out is left as it was.
void local_time_now(std::tm& out);

// append_to_file opens path for appending (creating it when missing, mode
// 0644 less the umask on Linux) with a share mode that lets other openers read
// and write it meanwhile, hands the size bytes at data to the system as one
// append at the end of the file, and closes it again. It never follows a final
// symbolic link or reparse point, never waits in the open, and writes only to
// a regular file on disk: anything else (a link, a FIFO, a device) counts as a
// file that cannot be opened. On Windows, writers through this function also
// take turns on a file lock, waited for only briefly. Returns false when the
// file could not be opened or the bytes were not all written. Throws nothing
// and allocates nothing.
bool append_to_file(const char* path, const char* data, std::size_t size);

}  // namespace corvel
