#include "belmire/number_parse.h"

#include <fast_float/fast_float.h>

#include <bit>
#include <cfloat>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

namespace belmire {
namespace {

// Value of c as a digit in bases up to 36, or 255.
inline unsigned digitValue(char c) {
    const unsigned u = static_cast<unsigned char>(c);
    if (u - '0' < 10u) return u - '0';
    const unsigned lower = u | 0x20u;
    if (lower - 'a' < 26u) return lower - 'a' + 10;
    return 255;
}

inline bool isDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}
inline bool isHexDigit(char c) {
    return digitValue(c) < 16;
}

// Whether [p, end) starts with lowerWord, ignoring ASCII case.
bool startsWithNoCase(const char* p, const char* end, std::string_view lowerWord) {
    if (static_cast<std::size_t>(end - p) < lowerWord.size()) return false;
    for (char w : lowerWord) {
        if ((static_cast<unsigned char>(*p++) | 0x20u) != static_cast<unsigned char>(w)) return false;
    }
    return true;
}

bool isNanChar(char c) {
    return digitValue(c) < 36 || c == '_';
}

// strtof on a NUL-terminated copy, for the few inputs from_chars leaves to us
// (range errors and NaN payloads).
float strtofCopy(const char* first, const char* last) {
    const auto length = static_cast<std::size_t>(last - first);
    char small[128];
    std::string large;
    const char* text = small;
    if (length < sizeof small) {
        std::memcpy(small, first, length);
        small[length] = '\0';
    } else {
        large.assign(first, length);
        text = large.c_str();
    }
    return std::strtof(text, nullptr);
}

using plain::digitWord;
using plain::leadingDigits;
using plain::wordValue;

// The form our own writer emits (plain::readDecimal), where 17 characters are left to read.
const char* parsePlainDecimal(const char* p, const char* end, float& magnitude) {
    if (end - p < 17) return nullptr;
    return plain::readDecimal(p, magnitude);
}

}  // namespace

std::size_t parseInt(std::string_view text, std::int32_t& out) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* p = begin;
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (end - p >= 8 && static_cast<unsigned char>(*p - '1') < 9) {
        // Decimal without a leading zero and of fewer than eight digits, the usual form, read
        // eight characters at a time.
        const std::uint64_t word = digitWord(p);
        const int count = leadingDigits(word);
        if (count < 8) {
            const std::uint64_t value = wordValue(word, count);
            out = static_cast<std::int32_t>(static_cast<std::uint32_t>(negative ? 0 - value : value));
            return static_cast<std::size_t>(p + count - begin);
        }
    }
    if (p != end && static_cast<unsigned char>(*p - '1') < 9) {
        // Decimal without a leading zero, the usual form: up to 18 digits cannot pass 64 bits, and
        // so many never saturate. Longer numbers take the general way below.
        const char* const first = p;
        const char* const stop = end - p > 18 ? p + 18 : end;
        std::uint64_t value = 0;
        for (; p != stop && static_cast<unsigned char>(*p - '0') < 10; ++p)
            value = value * 10 + unsigned(*p - '0');
        if (p == end || static_cast<unsigned char>(*p - '0') >= 10) {
            const std::uint64_t wide = negative ? 0 - value : value;
            out = static_cast<std::int32_t>(static_cast<std::uint32_t>(wide));
            return static_cast<std::size_t>(p - begin);
        }
        p = first;
    }
    unsigned base = 10;
    if (p != end && *p == '0') {
        // "0x" counts as a prefix only before a hex digit; otherwise the "0" is an octal number.
        if (end - p >= 3 && (static_cast<unsigned char>(p[1]) | 0x20u) == 'x' && isHexDigit(p[2])) {
            base = 16;
            p += 2;
        } else {
            base = 8;
        }
    }
    const char* const digits = p;
    std::uint64_t accumulated = 0;
    // So many digits cannot pass 64 bits, so they need no overflow test.
    const std::ptrdiff_t safeDigits = base == 10 ? 19 : base == 16 ? 16 : 21;
    const char* const safeEnd = end - p > safeDigits ? p + safeDigits : end;
    for (; p != safeEnd; ++p) {
        const unsigned digit = digitValue(*p);
        if (digit >= base) break;
        accumulated = accumulated * base + digit;
    }
    bool overflow = false;
    if (p == safeEnd) {
        // Past them, the largest value that takes one more digit and that digit's limit.
        constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
        const std::uint64_t cutoff = kMax / base;
        const auto cutLimit = static_cast<unsigned>(kMax % base);
        for (; p != end; ++p) {
            const unsigned digit = digitValue(*p);
            if (digit >= base) break;
            if (accumulated > cutoff || (accumulated == cutoff && digit > cutLimit)) {
                overflow = true;
            } else {
                accumulated = accumulated * base + digit;
            }
        }
    }
    if (p == digits) {
        out = 0;
        return 0;
    }
    constexpr std::uint64_t kMaxPositive =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::uint64_t wide;  // the 64-bit strtol result, as two's complement bits
    if (negative) {
        wide = overflow || accumulated > kMaxPositive + 1 ? kMaxPositive + 1 : 0 - accumulated;
    } else {
        wide = overflow || accumulated > kMaxPositive ? kMaxPositive : accumulated;
    }
    out = static_cast<std::int32_t>(static_cast<std::uint32_t>(wide));
    return static_cast<std::size_t>(p - begin);
}

bool intFitsIn32Bits(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    unsigned base = 10;
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] | 0x20) == 'x' && isHexDigit(text[i + 2])) {
        base = 16;
        i += 2;
    } else if (i < text.size() && text[i] == '0') {
        base = 8;
    }
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const unsigned digit = digitValue(text[i]);
        if (digit >= base) break;
        value = value * base + digit;
        if (value > 0xFFFFFFFFull) return false;
    }
    if (base == 10) return value <= (negative ? 0x80000000ull : 0x7FFFFFFFull);
    return negative ? value <= 0x80000000ull : true;
}

std::size_t parseFloat(std::string_view text, float& out) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* p = begin;
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    const auto finish = [&](float magnitude, const char* stop) {
        out = negative ? -magnitude : magnitude;
        return static_cast<std::size_t>(stop - begin);
    };
    // Range errors: strtof knows the denormal or signed zero or infinity to give.
    const auto finishOutOfRange = [&](const char* stop) {
        out = strtofCopy(begin, stop);
        return static_cast<std::size_t>(stop - begin);
    };
    if (p == end) {
        out = 0;
        return 0;
    }

    if (p[0] == '0' && end - p >= 2 && (static_cast<unsigned char>(p[1]) | 0x20u) == 'x') {
        // from_chars takes no prefix, and takes a '-' of its own, so check for a hex digit first.
        const char* const mantissa = p + 2;
        if (mantissa != end &&
            (isHexDigit(*mantissa) || (*mantissa == '.' && end - mantissa >= 2 && isHexDigit(mantissa[1])))) {
            float magnitude = 0;
            const auto result = std::from_chars(mantissa, end, magnitude, std::chars_format::hex);
            if (result.ec == std::errc{}) return finish(magnitude, result.ptr);
            if (result.ec == std::errc::result_out_of_range) return finishOutOfRange(result.ptr);
        }
        // Without hex digits the "0" alone is the number, read below.
    }

    if (isDecimalDigit(*p) || *p == '.') {
        // fast_float rounds correctly, gives the infinity, denormal or zero of a range error as
        // strtof does, and takes no sign of its own here: the sign was read above and p is at a
        // digit or a point.
        float magnitude = 0;
        if (const char* stop = parsePlainDecimal(p, end, magnitude)) return finish(magnitude, stop);
        const auto result = fast_float::from_chars(p, end, magnitude, fast_float::chars_format::general);
        if (result.ec == std::errc{}) return finish(magnitude, result.ptr);
        out = 0;
        return 0;
    }

    if (startsWithNoCase(p, end, "inf")) {
        p += 3;
        if (startsWithNoCase(p, end, "inity")) p += 5;
        return finish(std::numeric_limits<float>::infinity(), p);
    }
    if (startsWithNoCase(p, end, "nan")) {
        p += 3;
        if (p != end && *p == '(') {
            const char* q = p + 1;
            while (q != end && isNanChar(*q)) ++q;
            // glibc turns the characters into a payload; let it do so for this rare form.
            if (q != end && *q == ')') {
                out = strtofCopy(begin, q + 1);
                return static_cast<std::size_t>(q + 1 - begin);
            }
        }
        return finish(std::numeric_limits<float>::quiet_NaN(), p);
    }
    out = 0;
    return 0;
}

}  // namespace belmire
