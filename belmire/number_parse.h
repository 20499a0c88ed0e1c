#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace belmire {

// Reads an integer from the start of text the way scanf's "%i" does (strtol with base 0: sign, then
// "0x" hex, leading-0 octal or decimal). Out-of-range values saturate to 64 bits and keep their low
// 32 bits, as glibc stores them into an int. Returns the characters consumed; 0 (and out = 0) when
// no number starts there.
std::size_t parseInt(std::string_view text, std::int32_t& out);

// Whether an integer that parseInt reads whole from text is what it says in 32 bits: decimal within
// the int32 range; hex and octal (bit patterns) up to 0xFFFFFFFF, or down to -0x80000000.
bool intFitsIn32Bits(std::string_view text);

// Reads a float from the start of text the way scanf's "%f" does (strtof: decimal with optional
// exponent, hex floats, inf/infinity, nan/nan(chars)), correctly rounded to float. Returns the
// characters consumed; 0 (and out = 0) when no number starts there.
std::size_t parseFloat(std::string_view text, float& out);

}  // namespace belmire
