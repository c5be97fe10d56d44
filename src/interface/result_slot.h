// The one process-wide result slot through which every result is handed out.
//
// A pipeline takes its result buffer into the slot through a result_writer,
// ahead of every later step that can fail, and the writer keeps the slot's
// protocol by construction: it records which bytes receive a text, and on
// every way out that does not finish the text, an early return or an
// exception included, it leaves the buffer an empty text with nothing of a
// plaintext or sealed text in it. FreeDLL releases the buffer through
// free_result, clearing the bytes written first.
#pragma once

#include <cstddef>

namespace corvel {

class result_writer {
public:
    // How the buffer starts: all zero (an empty text, and so it stays where
    // nothing is written), or with byte 0 alone cleared, for a text that
    // fills it from byte 0.
    enum class start { zeroed, unfilled };

    // Allocates a buffer of size bytes and stores it into the slot at once; a
    // buffer the slot held before is not released. When it cannot be
    // allocated the slot is emptied and the writer is false; the caller logs.
    result_writer(std::size_t size, start how);
    ~result_writer();
    result_writer(const result_writer&) = delete;
    result_writer& operator=(const result_writer&) = delete;

    explicit operator bool() const { return buffer_ != nullptr; }
    std::size_t size() const { return size_; }

    // write records that the first n bytes (at most all of them) are about
    // to receive a plaintext or a sealed text, and returns the buffer.
    char* write(std::size_t n);

    // finish hands the buffer out as written.
    char* finish();

    // empty hands the buffer out as an empty text: whatever of it may hold
    // anything but zero is cleared. The destructor does the same for a
    // buffer that was not handed out.
    char* empty();

private:
    char* buffer_;
    std::size_t size_;
    start how_;
    bool done_ = false;
};

// free_result releases the slot's buffer, cleared first where it was
// written, and empties the slot; with the slot empty it does nothing.
void free_result() noexcept;

// What the slot holds, for tests and fuzzers: the buffer and its size.
struct slot_contents {
    const char* buffer;
    std::size_t size;
};
slot_contents peek_result_slot();

}  // namespace corvel
