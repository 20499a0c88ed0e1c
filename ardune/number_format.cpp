#include "ardune/number_format.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstring>

namespace ardune {
namespace {

constexpr std::array<char, 200> makeDigitPairs() {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}

constexpr std::array<char, 200> kDigitPairs = makeDigitPairs();

inline void writePair(char* out, std::uint32_t twoDigits) {
    std::memcpy(out, kDigitPairs.data() + 2 * twoDigits, 2);
}

inline std::size_t countDigits(std::uint64_t v) {
    std::size_t n = 1;
    for (;;) {
        if (v < 10) return n;
        if (v < 100) return n + 1;
        if (v < 1000) return n + 2;
        if (v < 10000) return n + 3;
        v /= 10000;
        n += 4;
    }
}

char* writeUnsigned(char* out, std::uint64_t v) {
    char* const end = out + countDigits(v);
    char* p = end;
    while (v >= 100) {
        p -= 2;
        writePair(p, static_cast<std::uint32_t>(v % 100));
        v /= 100;
    }
    if (v >= 10) {
        writePair(p - 2, static_cast<std::uint32_t>(v));
    } else {
        p[-1] = static_cast<char>('0' + v);
    }
    return end;
}

// Below this, |value| * 1e6 rounded still fits comfortably in 63 bits.
constexpr double kFastPathLimit = 9e12;

// Whether the six-decimal text units / 10^6 reads back (correctly rounded, as strtof does) as the
// float of magnitudeBits, whose value times 10^6 is scaled (exact). It does when the text lies
// within half the gap to the neighbouring float on its side; exactly on that half, the float
// with the even significand wins. Below a power of two the gap is half the one above it.
inline bool sixDecimalsReadBack(std::uint32_t magnitudeBits, double scaled, std::uint64_t units) {
    if (units == 0) return magnitudeBits == 0;
    const std::uint32_t exponent = magnitudeBits >> 23;
    const bool evenSignificand = (magnitudeBits & 1) == 0;
    // Half the gap above, times 10^6: 2^(exponent - 151), subnormals as the smallest exponent.
    const std::uint64_t powerBits = std::uint64_t((exponent == 0 ? 1 : exponent) + 1023 - 151) << 52;
    const double halfGapUp = 1e6 * std::bit_cast<double>(powerBits);
    // Both are below 2^53 unless scaled is an integer, and within a factor two: the difference is exact.
    const double offset = static_cast<double>(units) - scaled;
    if (offset >= 0) return offset < halfGapUp || (offset == halfGapUp && evenSignificand);
    const bool powerOfTwo = (magnitudeBits & 0x7FFFFFu) == 0 && exponent > 1;
    const double halfGapDown = powerOfTwo ? halfGapUp / 2 : halfGapUp;
    return -offset < halfGapDown || (-offset == halfGapDown && evenSignificand);
}

// Half the gap above a float of each biased exponent, times 10^6: 10^6 * 2^(exponent - 151),
// subnormals as the smallest exponent.
constexpr std::array<double, 256> makeHalfGaps() {
    std::array<double, 256> gaps{};
    for (std::uint32_t e = 0; e < 256; ++e)
        gaps[e] = 1e6 * std::bit_cast<double>(std::uint64_t((e == 0 ? 1 : e) + 1023 - 151) << 52);
    return gaps;
}
constexpr std::array<double, 256> kHalfGapsUp = makeHalfGaps();

// 1 when the six-decimal text does not read back as the float, from how far rounding moved it
// (distance, times 10^6: the rest, or one less the rest; exact). The two finer cases of
// sixDecimalsReadBack never decide here. A tie, a distance of exactly half the gap, cannot be:
// with v = m * 2^(e-150), it would need 15625 * (2m - 1) or 15625 * (2m + 1) to be even. Below
// a power of two 2^k the gap is narrower, but a distance there is 0 (k >= -6) or at least
// 2^(k+6), past either half gap. So one compare decides, with no branch on an outcome as good
// as random.
inline std::uint64_t sixDecimalsChange(std::uint32_t magnitudeBits, double distance) {
    return distance > kHalfGapsUp[magnitudeBits >> 23];
}

// Exact: the shortest text that reads back where six decimals do not. Otherwise, with rounded,
// the floats that six decimals change are counted there.
template <bool Exact>
char* formatFloat(char* out, float value, std::uint64_t* rounded = nullptr) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    if (bits >> 31) *out++ = '-';
    const std::uint32_t magnitudeBits = bits & 0x7FFFFFFFu;
    if (magnitudeBits >= 0x7F800000u) {
        std::memcpy(out, magnitudeBits == 0x7F800000u ? "inf" : "nan", 3);
        return out + 3;
    }
    const double magnitude = static_cast<double>(std::bit_cast<float>(magnitudeBits));
    if (magnitude < kFastPathLimit) {
        // 24 significant bits times 10^6 = 2^6 * 15625 (14 bits) needs 38 bits, so this product is exact
        // and rounding it once to an integer gives the correctly rounded six-decimal result.
        const double scaled = magnitude * 1e6;
        auto units = static_cast<std::uint64_t>(static_cast<std::int64_t>(scaled));
        const double rest = scaled - static_cast<double>(units);
        const bool up = rest > 0.5 || (rest == 0.5 && (units & 1) != 0);  // ties to even, as glibc does
        units += up;
        if constexpr (Exact) {
            if (!sixDecimalsReadBack(magnitudeBits, scaled, units))
                return std::to_chars(out, out + kMaxNumberChars - 1, std::bit_cast<float>(magnitudeBits)).ptr;
        } else if (rounded) {
            *rounded += sixDecimalsChange(magnitudeBits, up ? 1 - rest : rest);
        }
        out = writeUnsigned(out, units / 1000000);
        const auto fraction = static_cast<std::uint32_t>(units % 1000000);
        *out = '.';
        writePair(out + 1, fraction / 10000);
        writePair(out + 3, fraction / 100 % 100);
        writePair(out + 5, fraction % 100);
        return out + 7;
    }
    // Floats this large are integers; to_chars prints their exact decimal expansion, which reads
    // back as the same float.
    return std::to_chars(out, out + kMaxNumberChars - 1, magnitude, std::chars_format::fixed, 6).ptr;
}

}  // namespace

char* formatFloatF(char* out, float value) {
    return formatFloat<false>(out, value);
}

char* formatFloatF(char* out, float value, std::uint64_t& rounded) {
    return formatFloat<false>(out, value, &rounded);
}

char* formatFloatExact(char* out, float value) {
    return formatFloat<true>(out, value);
}

char* formatInt(char* out, std::int64_t value) {
    auto magnitude = static_cast<std::uint64_t>(value);
    if (value < 0) {
        *out++ = '-';
        magnitude = 0 - magnitude;  // well defined for INT64_MIN too
    }
    return writeUnsigned(out, magnitude);
}

}  // namespace ardune
