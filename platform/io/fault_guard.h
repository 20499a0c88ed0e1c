// Mapped files that another program may shorten while we use them. A read or a write of a page
// past the file's new end would end the process with a bus error; inside a guarded range, on
// any thread, the rest of the range becomes zero pages instead, so the access and every later
// one go on, and the range is marked: its owner asks faulted() before it trusts what it read or
// wrote. Not on Windows, whose mapped views fault in a way only structured exception handling
// could catch.
#pragma once

#include <cstddef>

namespace gmf {

#ifndef _WIN32

// Guards [begin, begin + size): its pages become zeros on a fault, readable and, with writable,
// writable. An entry, or -1 when none is to be had (the range is then not to be used mapped).
int guardRange(const char* begin, std::size_t size, bool writable);
// Whether entry's range met a fault since it was guarded.
bool rangeFaulted(int entry);
// Ends the guard, after the last access to the range and before it is unmapped (so that no
// mapping made later at its address is taken for it).
void releaseRange(int entry);

#endif

}  // namespace gmf
