#pragma once

#include <cstddef>
#include <cstdint>

namespace ardune {

// Enough for every output below: FLT_MAX in "%f" is 47 characters with its sign.
constexpr std::size_t kMaxNumberChars = 64;

// Writes what glibc's printf("%f", (double)value) writes under the default rounding mode
// (six decimals, no exponent, "inf"/"-inf"/"nan"/"-nan"). Returns the end; writes no NUL.
char* formatFloatF(char* out, float value);
// The same, and adds 1 to rounded when that text does not read back (by strtof, correctly
// rounded) as the same float; a NaN, whose payload no text keeps, is not counted.
char* formatFloatF(char* out, float value, std::uint64_t& rounded);

// What formatFloatF writes when that text reads back (by strtof, correctly rounded) as the same
// float; otherwise the shortest text that does, as std::to_chars writes it ("1e-07",
// "0.33333334"). A NaN is written as formatFloatF writes it: its payload is not kept.
char* formatFloatExact(char* out, float value);

// Writes what printf("%lld", value) writes. Returns the end; writes no NUL.
char* formatInt(char* out, std::int64_t value);

}  // namespace ardune
