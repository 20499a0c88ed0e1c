#include "belmire/number_parse.h"

#include "ardune/number_format.h"

#include <gtest/gtest.h>

#include "tests/support/libc_reference.h"
#include "tests/support/parallel_check.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using testing_support::expectAllPass;
using testing_support::kSanitized;

constexpr std::uint64_t kRandomFloats = kSanitized ? 500'000 : 4'000'000;
constexpr std::uint64_t kRandomTexts = kSanitized ? 200'000 : 1'000'000;

std::uint64_t splitMix64(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Small uniform choices from a stream seeded by the case index, so the cases do not depend on
// how they are split over threads.
class Draws {
public:
    explicit Draws(std::uint64_t seed) : state_(seed) {}
    unsigned below(unsigned n) { return static_cast<unsigned>(splitMix64(state_++) % n); }

private:
    std::uint64_t state_;
};

std::string hexBits(float value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08" PRIx32, std::bit_cast<std::uint32_t>(value));
    return text;
}

// The text sits at the start of an exact-size heap block, followed only by `after`, so a read past
// the view either sees those characters (and must ignore them) or trips the address sanitizer.
class Backing {
public:
    Backing(const std::string& text, const std::string& after)
        : size_(text.size()), bytes_(new char[text.size() + after.size()]) {
        std::memcpy(bytes_.get(), text.data(), text.size());
        std::memcpy(bytes_.get() + text.size(), after.data(), after.size());
    }
    std::string_view view() const { return {bytes_.get(), size_}; }

private:
    std::size_t size_;
    std::unique_ptr<char[]> bytes_;
};

// Describes the disagreement with strtof on text, or returns empty.
std::string floatMismatchWithStrtof(const std::string& text, const std::string& after = {}) {
    const Backing backing(text, after);
    float ours = 1.0f;
    const std::size_t oursConsumed = belmire::parseFloat(backing.view(), ours);
    char* referenceEnd = nullptr;
    const float reference = std::strtof(text.c_str(), &referenceEnd);
    const auto referenceConsumed = static_cast<std::size_t>(referenceEnd - text.c_str());
    if (oursConsumed == referenceConsumed &&
        std::bit_cast<std::uint32_t>(ours) == std::bit_cast<std::uint32_t>(reference)) {
        return {};
    }
    return "\"" + text + "\": ours " + hexBits(ours) + " after " + std::to_string(oursConsumed) +
           ", strtof " + hexBits(reference) + " after " + std::to_string(referenceConsumed);
}

// The rest of a list line after a number, inside the view, as the scanner passes it: the parsers
// read eight characters at a time where so many are left, and must stop where strtof stops.
const std::string kLineRest = "\t0.5\t-12\t3456789.25\n";

// Describes the disagreement with strtof on text followed by the rest of a line, or returns empty.
// An empty text is left to the other checks: strtof would skip the white space to the next number.
std::string floatMismatchInLine(const std::string& text) {
    if (text.empty()) return {};
    const std::string line = text + kLineRest;
    float ours = 1.0f;
    const std::size_t oursConsumed = belmire::parseFloat(Backing(line, "").view(), ours);
    char* referenceEnd = nullptr;
    const float reference = std::strtof(line.c_str(), &referenceEnd);
    const auto referenceConsumed = static_cast<std::size_t>(referenceEnd - line.c_str());
    if (oursConsumed == referenceConsumed &&
        std::bit_cast<std::uint32_t>(ours) == std::bit_cast<std::uint32_t>(reference)) {
        return {};
    }
    return "\"" + text + "\" in a line: ours " + hexBits(ours) + " after " + std::to_string(oursConsumed) +
           ", strtof " + hexBits(reference) + " after " + std::to_string(referenceConsumed);
}

std::string intMismatchInLine(const std::string& text) {
    if (text.empty()) return {};
    const std::string line = text + kLineRest;
    std::int32_t value = 99;
    const std::size_t consumed = belmire::parseInt(Backing(line, "").view(), value);
    char* end = nullptr;
    const auto reference =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(std::strtol(line.c_str(), &end, 0)));
    if (value == reference && consumed == static_cast<std::size_t>(end - line.c_str())) return {};
    return "\"" + text + "\" in a line: ours " + std::to_string(value) + " after " +
           std::to_string(consumed) + ", strtol " + std::to_string(reference) + " after " +
           std::to_string(end - line.c_str());
}

TEST(NumberParseInt, MatchesStrtolOnTable) {
    if (!testing_support::kGlibcReference) GTEST_SKIP() << testing_support::kGlibcReason;
    struct Case {
        std::string text;
        std::string after;  // lies past the end of the view
        std::int32_t value;
        std::size_t consumed;
    };
    const Case cases[] = {
        {"0", "", 0, 1},
        {"7", "", 7, 1},
        {"+7", "", 7, 2},
        {"-7", "", -7, 2},
        {"-0", "", 0, 2},
        {"123abc", "", 123, 3},
        {"1 2", "", 1, 1},
        {"0x1A", "", 26, 4},
        {"0X1a", "", 26, 4},
        {"-0x1A", "", -26, 5},
        {"+0xff", "", 255, 5},
        {"010", "", 8, 3},
        {"-010", "", -8, 4},
        {"0777", "", 511, 4},
        {"08", "", 0, 1},
        {"019", "", 1, 2},
        {"00x1", "", 0, 2},
        {"0x", "", 0, 1},
        {"0xg", "", 0, 1},
        {"0x.1", "", 0, 1},
        {"-0x", "", 0, 2},
        {"", "", 0, 0},
        {"-", "", 0, 0},
        {"+", "", 0, 0},
        {"--1", "", 0, 0},
        {"+-1", "", 0, 0},
        {"x1", "", 0, 0},
        {".5", "", 0, 0},
        {"2147483647", "", 2147483647, 10},
        {"2147483648", "", -2147483647 - 1, 10},
        {"-2147483648", "", -2147483647 - 1, 11},
        {"-2147483649", "", 2147483647, 11},
        {"4294967296", "", 0, 10},
        {"4294967297", "", 1, 10},
        {"99999999999", "", 1215752191, 11},
        {"0xffffffff", "", -1, 10},
        {"0x100000000", "", 0, 11},
        {"-0x80000001", "", 2147483647, 11},
        {"9223372036854775807", "", -1, 19},
        {"9223372036854775808", "", -1, 19},  // saturates at INT64_MAX
        {"-9223372036854775808", "", 0, 20},
        {"-9223372036854775809", "", 0, 20},   // saturates at INT64_MIN
        {"18446744073709551616", "", -1, 20},  // past 64 bits
        {"-99999999999999999999999", "", 0, 24},
        {"0xFFFFFFFFFFFFFFFF", "", -1, 18},
        {"-0xFFFFFFFFFFFFFFFF", "", 0, 19},
        {"01777777777777777777777", "", -1, 23},
        {"02000000000000000000000", "", -1, 23},  // 2^64 in octal
        {"0x10000000000000000", "", -1, 19},      // 2^64 in hex
        {"-0x10000000000000001", "", 0, 20},
        {"1234567", "", 1234567, 7},
        {"-9999999", "", -9999999, 8},
        {"12345678", "", 12345678, 8},
        {"123456789", "", 123456789, 9},
        {"1234567x", "", 1234567, 7},
        {"9.5", "", 9, 1},
        {"12", "34", 12, 2},
        {"0x", "1A", 0, 1},
        {"0", "x1A", 0, 1},
        {"07", "7", 7, 2},
        {"-", "5", 0, 0},
    };
    for (const auto& c : cases) {
        const Backing backing(c.text, c.after);
        std::int32_t value = 99;
        const std::size_t consumed = belmire::parseInt(backing.view(), value);
        EXPECT_EQ(value, c.value) << '"' << c.text << '"';
        EXPECT_EQ(consumed, c.consumed) << '"' << c.text << '"';

        char* end = nullptr;
        const long reference = std::strtol(c.text.c_str(), &end, 0);
        EXPECT_EQ(value, static_cast<std::int32_t>(static_cast<std::uint32_t>(reference)))
            << '"' << c.text << '"';
        EXPECT_EQ(consumed, static_cast<std::size_t>(end - c.text.c_str())) << '"' << c.text << '"';
        if (c.after.empty()) {
            EXPECT_EQ(intMismatchInLine(c.text), "");
        }
    }
}

TEST(NumberParseInt, MatchesStrtolOnRandomText) {
    if (!testing_support::kGlibcReference) GTEST_SKIP() << testing_support::kGlibcReason;
    expectAllPass(kRandomTexts, [](std::uint64_t i) -> std::string {
        Draws draw(0x1A7000000000u + i * 64);
        static const char* const kSigns[] = {"", "+", "-"};
        static const char* const kPrefixes[] = {"", "", "0", "0x", "0X"};
        std::string text = kSigns[draw.below(3)];
        text += kPrefixes[draw.below(5)];
        // Digits of every base and some characters that end a number, up to past 64 bits.
        static const char kDigits[] = "0123456789abcdefABCDEF0123456789xg.";
        const unsigned length = draw.below(26);
        for (unsigned d = 0; d < length; ++d) text += kDigits[draw.below(sizeof kDigits - 1)];
        if (i % 2 == 1) return intMismatchInLine(text);
        std::int32_t value = 0;
        const std::size_t consumed = belmire::parseInt(Backing(text, "7").view(), value);
        char* end = nullptr;
        const auto reference =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(std::strtol(text.c_str(), &end, 0)));
        if (value == reference && consumed == static_cast<std::size_t>(end - text.c_str())) return {};
        return "\"" + text + "\": ours " + std::to_string(value) + " after " + std::to_string(consumed) +
               ", strtol " + std::to_string(reference) + " after " + std::to_string(end - text.c_str());
    });
}

TEST(NumberParseFloat, MatchesStrtofOnTable) {
    if (!testing_support::kGlibcReference) GTEST_SKIP() << testing_support::kGlibcReason;
    struct Case {
        std::string text;
        std::string after;  // lies past the end of the view
        std::size_t consumed;
    };
    const std::string zeros(60, '0');
    const Case cases[] = {
        // Signs, points and exponents.
        {"0", "", 1},
        {"-0", "", 2},
        {"+0", "", 2},
        {"1", "", 1},
        {"-1.5", "", 4},
        {"+.5", "", 3},
        {"-.5", "", 3},
        {".5", "", 2},
        {"5.", "", 2},
        {"1.2.3", "", 3},
        {"1234567.1234567", "", 15},  // seven digits on both sides of the point
        {"12345678.5", "", 10},
        {"1.12345678", "", 10},
        {"16777216.5", "", 10},
        {"0.0000001", "", 9},
        {"5.e3", "", 4},
        {"5.E", "", 2},
        {".5e-1", "", 5},
        {"0.", "", 2},
        {"-.0", "", 3},
        {"00012.50", "", 8},
        {"1e", "", 1},
        {"1e+", "", 1},
        {"1e-", "", 1},
        {"1E5", "", 3},
        {"1e-5", "", 4},
        {"1e+5x", "", 4},
        {"2.5E+3", "", 6},
        {"12e3e4", "", 4},
        // Nothing to read.
        {"", "", 0},
        {".", "", 0},
        {"-", "", 0},
        {"+", "", 0},
        {"+-1", "", 0},
        {"--1", "", 0},
        {"-+1", "", 0},
        {"x", "", 0},
        {"e1", "", 0},
        {".e1", "", 0},
        {"-.e1", "", 0},
        // Infinities and NaNs.
        {"inf", "", 3},
        {"-Inf", "", 4},
        {"+INF", "", 4},
        {"infinity", "", 8},
        {"INFINITY", "", 8},
        {"-iNfInItY", "", 9},
        {"infin", "", 3},
        {"infinityx", "", 8},
        {"in", "", 0},
        {"nan", "", 3},
        {"-nan", "", 4},
        {"NaN", "", 3},
        {"nanx", "", 3},
        {"na", "", 0},
        {"nan(", "", 3},
        {"nan()", "", 5},
        {"nan(123)", "", 8},
        {"nan(abc_1)", "", 10},
        {"nan(0x7f)", "", 9},
        {"nan(4194305)", "", 12},
        {"-nan(1)", "", 7},
        {"nan(12", "", 3},
        {"nan(1-2)", "", 3},
        // Hex floats, including rounding at both ends of the range.
        {"0x1.8p3", "", 7},
        {"-0x1.8p3", "", 8},
        {"0X1P-1", "", 6},
        {"0x.8", "", 4},
        {"0xAbC.dEf", "", 9},
        {"0x1p", "", 3},
        {"0x1p+", "", 3},
        {"0x", "", 1},
        {"0x.", "", 1},
        {"0xg", "", 1},
        {"0x-1", "", 1},
        {"0x+1", "", 1},
        {"-0x", "", 2},
        {"0x.p1", "", 1},
        {"0x1.000001p0", "", 12},
        {"0x1.0000011p0", "", 13},
        {"0x1.00000000000000000000001p0", "", 29},
        {"0x00000000000000000000001p0", "", 27},
        {"0x1p-126", "", 8},
        {"0x0.fffffep-126", "", 15},
        {"0x1p-149", "", 8},
        {"0x1p-150", "", 8},
        {"0x1.8p-149", "", 10},
        {"0x1.fffffep127", "", 14},
        {"0x1.ffffffp127", "", 14},
        {"0x1p128", "", 7},
        {"-0x1p128", "", 8},
        {"0x1p99999999999", "", 15},
        {"-0x1p-99999999999", "", 17},
        {"0x0p99999", "", 9},
        // Decimal overflow, underflow, denormals and long inputs.
        {"1e38", "", 4},
        {"3.4028235e38", "", 12},
        {"3.4028236e38", "", 12},
        {"1e39", "", 4},
        {"-1e39", "", 5},
        {"1e400", "", 5},
        {"1e999999999999", "", 14},
        {"0e999999999999", "", 14},
        {"1e-38", "", 5},
        {"1e-45", "", 5},
        {"1.4e-45", "", 7},
        {"7e-46", "", 5},
        {"7.1e-46", "", 7},
        {"1e-50", "", 5},
        {"-1e-50", "", 6},
        {"1e-400", "", 6},
        {"1e-999999999999", "", 15},
        {"1.1754942e-38", "", 13},
        {"16777217", "", 8},
        {"16777217.000000000000000000001", "", 30},
        {"1.000000059604644775390625", "", 26},
        {"1.00000005960464477539062500001", "", 31},  // rounds down if it went through double
        {"1.0000000596046448", "", 18},               // just above the tie between 1 and the next float
        {"1.0000001788139343", "", 18},               // just below a tie
        {"7.462136507034302", "", 17},                // 16 digits whose nearest double is a float tie
        {"0.01930995937436819", "", 19},              // the same
        {"33.85861015319824", "", 17},                // the same
        {"14578.62744140625001", "", 20},             // 19 digits, too many for a double
        {"7.4621365070343017", "", 18},               // the same
        {"8388608.5", "", 9},                         // exact tie, to even
        {"8388609.5", "", 9},
        {"1234567890123456789", "", 19},
        {"12345678901234567890", "", 20},
        {"0.1234567890123456789", "", 21},
        {"9007199254740993", "", 16},  // 2^53 + 1
        {"0." + zeros + "1", "", 63},
        {"1" + zeros + "e-60", "", 65},
        {"3" + zeros + "." + zeros, "", 122},
        // The view ends before the rest of the number.
        {"1.5e", "10", 3},
        {"1.", "5", 2},
        {"12", "34", 2},
        {"infin", "ity", 3},
        {"nan(1", ")", 3},
        {"0x", "1p3", 1},
        {"0x1.", "8", 4},
        {"0x1p", "3", 3},
        {"-", "1", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(floatMismatchWithStrtof(c.text, c.after), "");
        if (c.after.empty()) {
            EXPECT_EQ(floatMismatchInLine(c.text), "");
        }
        float value = 1.0f;
        EXPECT_EQ(belmire::parseFloat(Backing(c.text, c.after).view(), value), c.consumed)
            << '"' << c.text << '"';
        if (c.consumed == 0) {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(value), 0u) << '"' << c.text << '"';
        }
    }
}

// Exact results where the glibc 2.36 strtof at hand is off: it rounds some hex inputs with denormal
// results down, losing the bits beyond the first one dropped.
TEST(NumberParseFloat, RoundsDenormalsCorrectly) {
    struct Case {
        const char* text;
        std::uint32_t bits;
    };
    const Case cases[] = {
        {"0x1.000001p-150", 0x00000001},  // just above half of 2^-149; glibc gives 0
        {"-0x1.000001p-150", 0x80000001}, {"0x1.0000008p-150", 0x00000001},
        {"0xe.f7A158P-130", 0x0077bd0b},  // 0x77bd0a.c ulps; glibc gives 0x0077bd0a
        {"0x1p-150", 0x00000000},         // tie, to even
        {"0x1.8p-149", 0x00000002},       // tie, to even
        {"0x1.7fffffp-149", 0x00000001},  {"7.00649232e-46", 0x00000000},  // below half of 2^-149
        {"7.00649233e-46", 0x00000001},                                    // above it
    };
    for (const auto& c : cases) {
        float value = 0;
        const std::string text = c.text;
        EXPECT_EQ(belmire::parseFloat(text, value), text.size()) << text;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(value), c.bits) << text;
    }
}

TEST(NumberParseFloat, RoundTripsNineSignificantDigits) {
    if (!testing_support::kGlibcReference) GTEST_SKIP() << testing_support::kGlibcReason;
    expectAllPass(kRandomFloats, [](std::uint64_t i) -> std::string {
        const auto original = std::bit_cast<float>(static_cast<std::uint32_t>(splitMix64(0xF10A7u + i)));
        char text[64];
        const int length = std::snprintf(text, sizeof text, "%.9g", static_cast<double>(original));
        float parsed = 0;
        const std::size_t consumed =
            belmire::parseFloat(std::string_view(text, static_cast<std::size_t>(length)), parsed);
        const bool same =
            std::isnan(original)
                ? std::isnan(parsed) && std::signbit(parsed) == std::signbit(original)
                : std::bit_cast<std::uint32_t>(parsed) == std::bit_cast<std::uint32_t>(original);
        if (same && consumed == static_cast<std::size_t>(length)) return {};
        return std::string(text) + ": from " + hexBits(original) + " back to " + hexBits(parsed) + " after " +
               std::to_string(consumed);
    });
}

TEST(NumberParseFloat, MatchesStrtofOnSixDecimalAndShortestText) {
    if (!testing_support::kGlibcReference) GTEST_SKIP() << testing_support::kGlibcReason;
    expectAllPass(kRandomFloats, [](std::uint64_t i) {
        const auto value = std::bit_cast<float>(static_cast<std::uint32_t>(splitMix64(0xF0F0u + i)));
        char text[ardune::kMaxNumberChars];
        char* const end = ardune::formatFloatF(text, value);
        const std::string sixDecimals(text, end);
        std::string mismatch = floatMismatchWithStrtof(sixDecimals) + floatMismatchInLine(sixDecimals);
        if (std::isfinite(value)) {
            const std::string shortest(text, std::to_chars(text, text + sizeof text, value).ptr);
            mismatch += floatMismatchWithStrtof(shortest) + floatMismatchInLine(shortest);
        }
        return mismatch;
    });
}

TEST(NumberParseFloat, MatchesStrtofOnRandomDecimalText) {
    if (!testing_support::kGlibcReference) GTEST_SKIP() << testing_support::kGlibcReason;
    // Mantissas longer than 19 digits and exponents past both ends of the float range.
    expectAllPass(kRandomTexts, [](std::uint64_t i) {
        Draws draw(0xDEC1000000000u + i * 128);
        static const char* const kSigns[] = {"", "+", "-"};
        std::string text = kSigns[draw.below(3)];
        const unsigned integerDigits = draw.below(30);
        for (unsigned d = 0; d < integerDigits; ++d) text += static_cast<char>('0' + draw.below(10));
        if (draw.below(4) != 0) {
            text += '.';
            const unsigned fractionDigits = draw.below(30);
            for (unsigned d = 0; d < fractionDigits; ++d) text += static_cast<char>('0' + draw.below(10));
        }
        if (draw.below(3) != 0) {
            text += draw.below(2) != 0 ? 'e' : 'E';
            static const char* const kExponentSigns[] = {"", "+", "-", "-"};
            text += kExponentSigns[draw.below(4)];
            if (draw.below(8) != 0) text += std::to_string(draw.below(90));
        }
        return i % 2 == 0 ? floatMismatchWithStrtof(text, "5") : floatMismatchInLine(text);
    });
}

// Because of the strtof fault above, hex texts are checked against strtold, which holds their up to
// 48 mantissa bits exactly, then one rounding to float.
TEST(NumberParseFloat, MatchesExactValueOnRandomHexText) {
    if (!testing_support::kGlibcReference) GTEST_SKIP() << testing_support::kGlibcReason;
    // Binary exponents around both ends of the float range.
    expectAllPass(kRandomTexts, [](std::uint64_t i) {
        Draws draw(0x4E8000000000u + i * 64);
        static const char* const kSigns[] = {"", "+", "-"};
        static const char kHexDigits[] = "0123456789abcdefABCDEF";
        std::string text = kSigns[draw.below(3)];
        text += draw.below(2) != 0 ? "0x" : "0X";
        const unsigned integerDigits = draw.below(4);
        for (unsigned d = 0; d < integerDigits; ++d) text += kHexDigits[draw.below(sizeof kHexDigits - 1)];
        if (draw.below(4) != 0) {
            text += '.';
            const unsigned fractionDigits = draw.below(10);
            for (unsigned d = 0; d < fractionDigits; ++d)
                text += kHexDigits[draw.below(sizeof kHexDigits - 1)];
        }
        if (draw.below(4) != 0) {
            text += draw.below(2) != 0 ? 'p' : 'P';
            static const char* const kExponentSigns[] = {"", "+", "-", "-"};
            text += kExponentSigns[draw.below(4)];
            if (draw.below(8) != 0) text += std::to_string(draw.below(180));
        }
        float ours = 1.0f;
        const std::size_t oursConsumed = belmire::parseFloat(Backing(text, "1").view(), ours);
        char* end = nullptr;
        const auto reference = static_cast<float>(std::strtold(text.c_str(), &end));
        const auto referenceConsumed = static_cast<std::size_t>(end - text.c_str());
        if (oursConsumed == referenceConsumed &&
            std::bit_cast<std::uint32_t>(ours) == std::bit_cast<std::uint32_t>(reference)) {
            return std::string();
        }
        return text + ": ours " + hexBits(ours) + " after " + std::to_string(oursConsumed) + ", exact " +
               hexBits(reference) + " after " + std::to_string(referenceConsumed);
    });
}

}  // namespace
