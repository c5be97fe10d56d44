// The heap that the envelope tests link behind interface/heap.h in place of
// the plain one: it makes a chosen allocation fail or throw, refuses large
// ones, can hand out zeroed memory as read-only pages, and shows each buffer
// on its way back; and a global operator new that can be made to throw. The
// library itself never contains any of it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvel::test::allocation_faults {

// Every plain (not zeroed) allocation comes filled with this byte, as a
// reused heap block comes with what it held, so that no code can rely on
// malloc handing out zeros.
inline constexpr std::uint8_t fill_byte = 0xA5;

// fail_nth(n): the n-th allocation from now returns null (1: the next one);
// 0 lets every allocation succeed again.
void fail_nth(unsigned n);

// throw_nth(n): the n-th allocation from now throws std::bad_alloc, as
// exhausted memory would in code that allocates through new; 0: none.
void throw_nth(unsigned n);

// fail_above(limit): every allocation of more than limit bytes returns null;
// SIZE_MAX lifts the limit.
void fail_above(std::size_t limit);

// zeroed_read_only(true): zeroed allocations come as fresh read-only pages,
// so that any write to them, a clearing included, faults.
void zeroed_read_only(bool on);

// observe_release(fn): fn sees each buffer just before it goes back to the
// heap; null stops it.
using release_observer = void (*)(const std::uint8_t* data, std::size_t size);
void observe_release(release_observer fn);

// new_throws(true): the global operator new throws std::bad_alloc, as with
// memory exhausted, for whatever allocates through it.
void new_throws(bool on);

// reset turns all of the above off.
void reset();

}  // namespace corvel::test::allocation_faults
