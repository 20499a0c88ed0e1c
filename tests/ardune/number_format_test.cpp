#include "ardune/number_format.h"

#include <gtest/gtest.h>

#include "belmire/number_parse.h"
#include "tests/support/libc_reference.h"
#include "tests/support/parallel_check.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using testing_support::expectAllPass;
using testing_support::kSanitized;

// snprintf costs about half a microsecond per float, so the big sweeps are split over all cores.
constexpr std::uint64_t kRandomPatterns = kSanitized ? 2'000'000 : 10'000'000;
constexpr std::uint64_t kSampledTies = kSanitized ? 200'000 : 1'000'000;

std::uint64_t splitMix64(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Describes the float at fault, or returns empty when formatFloatF agrees with printf("%f").
std::string mismatchWithPrintf(float value) {
    char ours[ardune::kMaxNumberChars];
    const char* const oursEnd = ardune::formatFloatF(ours, value);
    char reference[128];
    const int referenceLength = std::snprintf(reference, sizeof reference, "%f", static_cast<double>(value));
    const std::string_view oursText(ours, static_cast<std::size_t>(oursEnd - ours));
    if (oursText == std::string_view(reference, static_cast<std::size_t>(referenceLength))) return {};
    char bits[16];
    std::snprintf(bits, sizeof bits, "%08" PRIx32, std::bit_cast<std::uint32_t>(value));
    return std::string("bits 0x") + bits + ": ours \"" + std::string(oursText) + "\", printf \"" + reference +
           "\"";
}

// Checks valueAt(0 .. count-1) against printf on every core.
template <class ValueAt>
void expectAllMatchPrintf(std::uint64_t count, ValueAt valueAt) {
    expectAllPass(count, [&](std::uint64_t i) { return mismatchWithPrintf(valueAt(i)); });
}

float fromBits(std::uint32_t bits) {
    return std::bit_cast<float>(bits);
}

TEST(NumberFormatFloatF, WritesKnownText) {
    struct Case {
        float value;
        const char* expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {0.0f, "0.000000"},
        {-0.0f, "-0.000000"},
        {-1e-9f, "-0.000000"},
        {1.0f, "1.000000"},
        {-2.5f, "-2.500000"},
        {1.0f / 128, "0.007812"},    // tie, rounds to even
        {3.0f / 128, "0.023438"},    // tie, rounds to even
        {-5.0f / 128, "-0.039062"},  // tie, rounds to even
        {0.1f, "0.100000"},
        {123456.789f, "123456.789062"},
        {16777216.0f, "16777216.000000"},
        {1e30f, "1000000015047466219876688855040.000000"},
        {FLT_MAX, "340282346638528859811704183484516925440.000000"},
        {-FLT_MAX, "-340282346638528859811704183484516925440.000000"},
        {FLT_MIN, "0.000000"},
        {FLT_TRUE_MIN, "0.000000"},
        {inf, "inf"},
        {-inf, "-inf"},
        {nan, "nan"},
        {-nan, "-nan"},
        {fromBits(0x7F800001u), "nan"},  // signalling, smallest payload
        {fromBits(0xFFFFFFFFu), "-nan"},
    };
    for (const auto& c : cases) {
        char buffer[ardune::kMaxNumberChars];
        char* const end = ardune::formatFloatF(buffer, c.value);
        EXPECT_EQ(std::string(buffer, end), c.expected);
        if (testing_support::kGlibcReference) {
            EXPECT_EQ(mismatchWithPrintf(c.value), "");
        }
    }
}

TEST(NumberFormatFloatF, MatchesPrintfOnRandomBitPatterns) {
    if (!testing_support::kGlibcReference) GTEST_SKIP() << testing_support::kGlibcReason;
    expectAllMatchPrintf(kRandomPatterns, [](std::uint64_t i) {
        return fromBits(static_cast<std::uint32_t>(splitMix64(0x5EED0001u + i)));
    });
}

TEST(NumberFormatFloatF, MatchesPrintfAtEveryExponentBoundary) {
    if (!testing_support::kGlibcReference) GTEST_SKIP() << testing_support::kGlibcReason;
    // Smallest and largest significands of every exponent, both signs, plus those next to the middle.
    const std::uint32_t mantissas[] = {0,        1,        2,        3,        0x3FFFFF,
                                       0x400000, 0x400001, 0x7FFFFD, 0x7FFFFE, 0x7FFFFF};
    constexpr std::uint64_t kPerExponent = std::size(mantissas) * 2;
    expectAllMatchPrintf(256 * kPerExponent, [&](std::uint64_t i) {
        const auto exponent = static_cast<std::uint32_t>(i / kPerExponent);
        const auto sign = static_cast<std::uint32_t>(i % 2);
        return fromBits(sign << 31 | exponent << 23 | mantissas[i % kPerExponent / 2]);
    });
}

// A float is an exact tie at the sixth decimal iff it is an odd multiple of 1/128; those need
// 7 fraction bits, so they are the odd a/128 with a < 2^24. Their neighbours are the closest non-ties.
TEST(NumberFormatFloatF, MatchesPrintfOnExactTiesAndTheirNeighbours) {
    if (!testing_support::kGlibcReference) GTEST_SKIP() << testing_support::kGlibcReason;
    constexpr std::uint64_t kSmallTies = 1u << 15;  // every odd a below 2^16
    const auto tieAt = [](std::uint64_t i) {
        const std::uint64_t a =
            i < kSmallTies ? 2 * i + 1 : (splitMix64(0x71E5u + i) & ((1u << 23) - 1)) * 2 + 1;
        return static_cast<float>(a) / 128.0f;
    };
    expectAllMatchPrintf((kSmallTies + kSampledTies) * 6, [&](std::uint64_t i) {
        const float tie = tieAt(i / 6);
        float value = tie;
        switch (i % 3) {
            case 1:
                value = std::nextafter(tie, 0.0f);
                break;
            case 2:
                value = std::nextafter(tie, std::numeric_limits<float>::infinity());
                break;
            default:
                break;
        }
        return i / 3 % 2 != 0 ? -value : value;
    });
}

TEST(NumberFormatFloatF, MatchesPrintfNearHalfMillionths) {
    if (!testing_support::kGlibcReference) GTEST_SKIP() << testing_support::kGlibcReason;
    // Floats nearest to k + 0.5 millionths, which are not ties but sit on either side of one.
    const float seeds[] = {5e-7f, 2.5e-7f, 1.5e-6f, 2.5e-6f, 4.5e-6f, 1.0000005f, 0.0078125f, 9.9999995f};
    const auto seedAt = [&](std::uint64_t i) {
        if (i < std::size(seeds)) return seeds[i];
        const std::uint64_t r = splitMix64(0xBA1Fu + i);
        const auto k = static_cast<double>((r >> 11) >> (r & 63));  // every digit count
        return static_cast<float>((k + 0.5) / 1e6);
    };
    constexpr std::uint64_t kSeeds = kSanitized ? 20'000 : 200'000;
    expectAllMatchPrintf(kSeeds * 5, [&](std::uint64_t i) {
        float value = seedAt(i / 5);
        for (std::uint64_t step = 0; step < i % 5; ++step) value = std::nextafter(value, 0.0f);
        return value;
    });
}

// What formatFloatExact must write: printf's "%f" where strtof reads that back as the same float
// (a NaN as a NaN of the same sign), else the shortest text of to_chars. Describes the float at
// fault, or returns empty when ours is that text and both strtof and belmire read it back.
std::string mismatchWithExactReference(float value) {
    char ours[ardune::kMaxNumberChars];
    const std::string oursText(ours, ardune::formatFloatExact(ours, value));
    char six[128];
    std::snprintf(six, sizeof six, "%f", static_cast<double>(value));
    const auto same = [&](float back) {
        return std::isnan(value) ? std::isnan(back) && std::signbit(back) == std::signbit(value)
                                 : std::bit_cast<std::uint32_t>(back) == std::bit_cast<std::uint32_t>(value);
    };
    std::string want = six;
    if (!same(std::strtof(six, nullptr))) {
        char shortest[64];
        want.assign(shortest, std::to_chars(shortest, shortest + sizeof shortest, value).ptr);
    }
    float parsed = 0;
    const std::size_t consumed = belmire::parseFloat(oursText, parsed);
    char bits[16];
    std::snprintf(bits, sizeof bits, "%08" PRIx32, std::bit_cast<std::uint32_t>(value));
    if (oursText != want)
        return std::string("bits 0x") + bits + ": ours \"" + oursText + "\", want \"" + want + "\"";
    if (!same(std::strtof(oursText.c_str(), nullptr)))
        return std::string("bits 0x") + bits + ": strtof misreads " + oursText;
    if (!same(parsed) || consumed != oursText.size())
        return std::string("bits 0x") + bits + ": parseFloat misreads " + oursText;
    return {};
}

TEST(NumberFormatFloatExact, WritesKnownText) {
    struct Case {
        float value;
        const char* expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {0.0f, "0.000000"},
        {-0.0f, "-0.000000"},
        {0.5f, "0.500000"},
        {0.1f, "0.100000"},           // six decimals read back as the same float
        {0.33333334f, "0.33333334"},  // "0.333333" is another float
        {1e-7f, "1e-07"},             // "0.000000" is zero
        {-1e-9f, "-1e-09"},
        {1.5e-6f, "1.5e-06"},  // "0.000002" is another float
        {1e-6f, "0.000001"},
        {0.0078125f, "0.0078125"},  // 2^-7: "0.007812" is another float
        {123456.789f, "123456.789062"},
        {8.000001f, "8.000001"},
        {7.9999995f, "7.9999995"},  // below a power of two: "8.000000" is 8
        {16777216.0f, "16777216.000000"},
        {FLT_MAX, "340282346638528859811704183484516925440.000000"},
        {-FLT_MAX, "-340282346638528859811704183484516925440.000000"},
        {FLT_MIN, "1.1754944e-38"},
        {-FLT_MIN, "-1.1754944e-38"},
        {FLT_TRUE_MIN, "1e-45"},                   // the smallest subnormal
        {fromBits(0x007FFFFFu), "1.1754942e-38"},  // the largest subnormal
        {inf, "inf"},
        {-inf, "-inf"},
        {nan, "nan"},
        {-nan, "-nan"},
        {fromBits(0x7F800001u), "nan"},  // the payload is not kept
    };
    for (const auto& c : cases) {
        char buffer[ardune::kMaxNumberChars];
        char* const end = ardune::formatFloatExact(buffer, c.value);
        EXPECT_EQ(std::string(buffer, end), c.expected);
        if (testing_support::kGlibcReference) {
            EXPECT_EQ(mismatchWithExactReference(c.value), "");
        }
    }
}

TEST(NumberFormatFloatExact, MatchesTheReferenceOnRandomBitPatterns) {
    if (!testing_support::kGlibcReference) GTEST_SKIP() << testing_support::kGlibcReason;
    expectAllPass(kRandomPatterns / 2, [](std::uint64_t i) {
        return mismatchWithExactReference(fromBits(static_cast<std::uint32_t>(splitMix64(0xE8AC7u + i))));
    });
}

// Where six decimals stop reading back: the floats nearest to six-decimal texts of every digit
// count and their neighbours, which print as the same text; and the floats around every power of
// two, where the gap below is half the gap above, and at the ends of the subnormals.
TEST(NumberFormatFloatExact, MatchesTheReferenceWhereSixDecimalsStopReadingBack) {
    if (!testing_support::kGlibcReference) GTEST_SKIP() << testing_support::kGlibcReason;
    constexpr std::uint64_t kTexts = kSanitized ? 20'000 : 200'000;
    expectAllPass(kTexts * 7, [&](std::uint64_t i) {
        const std::uint64_t r = splitMix64(0x51Du + i / 7);
        const auto k = static_cast<double>((r >> 11) >> (r & 63));
        float value = static_cast<float>(k / 1e6);
        const int step = static_cast<int>(i % 7) - 3;
        for (int n = 0; n < (step < 0 ? -step : step); ++n)
            value = std::nextafter(value, step < 0 ? 0.0f : std::numeric_limits<float>::infinity());
        return mismatchWithExactReference(r & 1 ? -value : value);
    });
    expectAllPass(256 * 8, [&](std::uint64_t i) {
        const std::uint32_t power = static_cast<std::uint32_t>(i / 8) << 23;
        const std::uint32_t neighbours[] = {
            power,     power + 1,         power + 2,         power - 1,
            power - 2, power | 0x400000u, power + 0x7FFFFFu, 0x80000000u | power};
        return mismatchWithExactReference(fromBits(neighbours[i % 8]));
    });
}

// Describes the value at fault, or returns empty when formatInt agrees with printf("%lld").
std::string intMismatchWithPrintf(std::int64_t value) {
    char ours[ardune::kMaxNumberChars];
    const char* const oursEnd = ardune::formatInt(ours, value);
    char reference[64];
    const int referenceLength = std::snprintf(reference, sizeof reference, "%" PRId64, value);
    const std::string_view oursText(ours, static_cast<std::size_t>(oursEnd - ours));
    if (oursText == std::string_view(reference, static_cast<std::size_t>(referenceLength))) return {};
    return "ours \"" + std::string(oursText) + "\", printf \"" + reference + "\"";
}

TEST(NumberFormatInt, MatchesPrintfAtExtremesAndDigitCountSteps) {
    if (!testing_support::kGlibcReference) GTEST_SKIP() << testing_support::kGlibcReason;
    std::vector<std::int64_t> values = {
        0,
        std::numeric_limits<std::int64_t>::min(),
        std::numeric_limits<std::int64_t>::min() + 1,
        std::numeric_limits<std::int64_t>::max(),
        std::numeric_limits<std::int32_t>::min(),
        std::numeric_limits<std::int32_t>::max(),
        static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min()) - 1,
        static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1,
        std::numeric_limits<std::uint32_t>::max(),
    };
    for (std::int64_t power = 1; power <= 1'000'000'000'000'000'000; power *= 10) {
        for (std::int64_t v : {power - 1, power, power + 1}) {
            values.push_back(v);
            values.push_back(-v);
        }
        if (power > std::numeric_limits<std::int64_t>::max() / 10) break;
    }
    for (std::int64_t v : values) EXPECT_EQ(intMismatchWithPrintf(v), "") << v;
}

TEST(NumberFormatInt, MatchesPrintfOnRandomValues) {
    if (!testing_support::kGlibcReference) GTEST_SKIP() << testing_support::kGlibcReason;
    std::mt19937_64 random(0x1D1Cu);
    int failures = 0;
    for (int i = 0; i < 1'000'000 && failures < 5; ++i) {
        // Shifting by a random amount spreads values over every digit count.
        const std::uint64_t r = random();
        const auto value = static_cast<std::int64_t>(r) >> (r % 64);
        const std::string mismatch = intMismatchWithPrintf(value);
        if (!mismatch.empty()) ++failures;
        EXPECT_EQ(mismatch, "") << value;
    }
}

}  // namespace
