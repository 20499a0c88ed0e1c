#pragma once

#include <bit>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// The plain forms, read eight characters at a time: what our own writer emits and nearly every
// text holds. Each reads past its number and needs 17 characters there to read from (the
// callers make sure of them).
namespace plain {

// Eight characters from p as one little-endian word, each byte's digit value where it is a digit.
inline std::uint64_t digitWord(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word ^ 0x3030303030303030u;
}

// How many of a digitWord's bytes, from the first, are digits (8 when all are).
inline int leadingDigits(std::uint64_t values) {
    // A byte is a digit when its value is below 10: adding 0x76 to its low seven bits then leaves
    // bit 7 clear, and bit 7 of the byte itself is clear too. No byte carries into the next.
    const std::uint64_t other =
        (((values & 0x7F7F7F7F7F7F7F7Fu) + 0x7676767676767676u) | values) & 0x8080808080808080u;
    return other == 0 ? 8 : std::countr_zero(other) / 8;
}

// The number that the first count (1 to 8) digit values of a digitWord make.
inline std::uint64_t wordValue(std::uint64_t values, int count) {
    // The digits moved to the top bytes, leading zeros below them; then pairs, fours and eights of
    // digits combined by multiplication.
    values <<= 8 * (8 - count);
    values = values * 10 + (values >> 8);
    constexpr std::uint64_t kMask = 0x000000FF000000FFu;
    constexpr std::uint64_t kHigh = 100 + (std::uint64_t{1000000} << 32);
    constexpr std::uint64_t kLow = 1 + (std::uint64_t{10000} << 32);
    return (((values & kMask) * kHigh) + (((values >> 16) & kMask) * kLow)) >> 32;
}

inline constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7};
inline constexpr std::uint64_t kIntegerPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

// "digits[.digits]" with fewer than eight digits on either side of the point, at least one in
// all, and no exponent after it: its value as parseFloat reads it. Returns the end of the number,
// or nullptr for every other form (parseFloat's general way then reads it).
//
// The digits V make an integer below 10^14, exact as a double, and so is 10^f for the f fraction
// digits: their quotient as a double is correctly rounded, and rounding that to float is correct
// as well. It could only go wrong where the double fell exactly on a midpoint M between two floats
// and the text is not M itself. The value is below 10^7 < 2^24, so if M's last bit is worth 2^-j,
// j >= 1, and the double lands on M only from within half a double's step there, 2^(-29-j). But a
// text other than M is at least 10^-f from it when j <= f (10^f * M is an integer), more since
// 10^7 < 2^30; and at least 2^-j / 5^f when j > f (V * 2^j - M * 2^j * 10^f is an odd multiple
// of 2^f), more since 5^7 < 2^29.
[[gnu::always_inline]] inline const char* readDecimal(const char* p, float& magnitude) {
    if constexpr (FLT_EVAL_METHOD != 0) return nullptr;  // needs plain double arithmetic
    const std::uint64_t integerWord = digitWord(p);
    const int integerDigits = leadingDigits(integerWord);
    if (integerDigits == 8) return nullptr;
    std::uint64_t value = integerDigits == 0 ? 0 : wordValue(integerWord, integerDigits);
    p += integerDigits;
    int fractionDigits = 0;
    if (*p == '.') {
        const std::uint64_t fractionWord = digitWord(p + 1);
        fractionDigits = leadingDigits(fractionWord);
        if (fractionDigits == 8) return nullptr;
        if (fractionDigits != 0) {
            value = value * kIntegerPowersOfTen[fractionDigits] + wordValue(fractionWord, fractionDigits);
        } else if (integerDigits == 0) {
            return nullptr;  // "." alone
        }
        p += 1 + fractionDigits;
    } else if (integerDigits == 0) {
        return nullptr;
    }
    if ((static_cast<unsigned char>(*p) | 0x20u) == 'e') return nullptr;
    magnitude = static_cast<float>(static_cast<double>(value) / kPowersOfTen[fractionDigits]);
    return p;
}

// A decimal integer of one to seven digits without a leading zero, or a lone "0" (not before
// another digit or an x): its value as parseInt reads it. Returns the end of the number, or
// nullptr for every other form.
[[gnu::always_inline]] inline const char* readSmallInt(const char* p, std::uint32_t& value) {
    const std::uint64_t word = digitWord(p);
    const int count = leadingDigits(word);
    if (count == 0 || count == 8) return nullptr;
    if (*p == '0' && (count > 1 || (static_cast<unsigned char>(p[1]) | 0x20u) == 'x')) return nullptr;
    value = static_cast<std::uint32_t>(wordValue(word, count));
    return p + count;
}

}  // namespace plain

}  // namespace belmire
