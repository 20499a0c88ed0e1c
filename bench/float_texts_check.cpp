// Reads back the text of every float, all 2^32 bit patterns, in the two forms ardune writes: six
// decimals (formatFloatF) and the shortest text that reads back (std::to_chars), and checks that
// belmire::parseFloat gives the same float, and consumes the whole text, as the parser it replaced
// (kept below) and as glibc's strtof. Run once by hand after a change to the float parser; it is
// not part of the suite (which checks a sample), since it takes minutes on every core.
//   float_texts_check [THREADS]
#include "ardune/number_format.h"
#include "belmire/number_parse.h"

#include <atomic>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// The decimal path of the parser before fast_float: a digits-and-point fast path divided as a
// double, std::from_chars otherwise, and strtof for range errors. Texts of floats are never hex,
// and their "inf"/"nan" path did not change.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                                   1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19};

const char* previousPlainDecimal(const char* p, const char* end, float& magnitude) {
    std::uint64_t digits = 0;
    int count = 0;
    for (; p != end && *p >= '0' && *p <= '9'; ++p, ++count) digits = digits * 10 + unsigned(*p - '0');
    int fractionDigits = 0;
    if (p != end && *p == '.') {
        ++p;
        for (; p != end && *p >= '0' && *p <= '9'; ++p, ++fractionDigits)
            digits = digits * 10 + unsigned(*p - '0');
        count += fractionDigits;
    }
    if (count == 0 || count > 19 || digits > (std::uint64_t{1} << 53)) return nullptr;
    if (p != end && (static_cast<unsigned char>(*p) | 0x20u) == 'e') return nullptr;
    double value = static_cast<double>(digits);
    if (fractionDigits != 0) {
        value /= kPowersOfTen[fractionDigits];
        if ((std::bit_cast<std::uint64_t>(value) & 0x1FFFFFFFu) == 0x10000000u) return nullptr;
    }
    magnitude = static_cast<float>(value);
    return p;
}

// Returns the characters consumed, or 0 when the text is not a decimal number.
std::size_t previousParseFloat(std::string_view text, float& out) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* p = begin;
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    if (p == end || !((*p >= '0' && *p <= '9') || *p == '.')) return 0;
    float magnitude = 0;
    const char* stop = previousPlainDecimal(p, end, magnitude);
    if (stop == nullptr) {
        const auto result = std::from_chars(p, end, magnitude, std::chars_format::general);
        if (result.ec == std::errc::result_out_of_range) {
            char copy[128];
            const auto length = static_cast<std::size_t>(result.ptr - begin);
            std::memcpy(copy, begin, length);
            copy[length] = '\0';
            out = std::strtof(copy, nullptr);
            return length;
        }
        if (result.ec != std::errc{}) return 0;
        stop = result.ptr;
    }
    out = negative ? -magnitude : magnitude;
    return static_cast<std::size_t>(stop - begin);
}

struct Tally {
    std::atomic<std::uint64_t> texts{0}, fromPrevious{0}, fromStrtof{0};
    std::mutex printing;
    int printed = 0;
};

bool sameBits(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

void check(Tally& tally, std::uint32_t bits, const char* text, std::size_t length, const char* form) {
    // A NUL after the text for strtof, and the rest of a list line after that for the parsers.
    char line[ardune::kMaxNumberChars + 8];
    std::memcpy(line, text, length);
    line[length] = '\0';
    std::memcpy(line + length + 1, "\t1.5\t2\n", 7);
    const std::string_view view(line, length + 8);
    float ours = 0, previous = 0;
    const std::size_t oursUsed = belmire::parseFloat(view, ours);
    const std::size_t previousUsed = previousParseFloat(view, previous);
    char* strtofEnd = nullptr;
    const float reference = std::strtof(line, &strtofEnd);
    const bool likeStrtof =
        oursUsed == static_cast<std::size_t>(strtofEnd - line) && sameBits(ours, reference);
    // "inf", "-inf", "nan" and "-nan" take the parser's own path, which did not change and gives what
    // strtof gives (a NaN's text carries only its sign).
    const bool likePrevious = std::isfinite(std::bit_cast<float>(bits))
                                  ? oursUsed == length && previousUsed == length && sameBits(ours, previous)
                                  : likeStrtof;
    tally.texts.fetch_add(1, std::memory_order_relaxed);
    if (!likePrevious) tally.fromPrevious.fetch_add(1, std::memory_order_relaxed);
    if (!likeStrtof) tally.fromStrtof.fetch_add(1, std::memory_order_relaxed);
    if (!likePrevious || !likeStrtof) {
        const std::lock_guard<std::mutex> lock(tally.printing);
        if (tally.printed++ < 20) {
            std::printf("0x%08" PRIx32 " %s \"%.*s\": 0x%08" PRIx32 " after %zu, previous 0x%08" PRIx32
                        " after %zu, strtof 0x%08" PRIx32 "\n",
                        bits, form, static_cast<int>(length), text, std::bit_cast<std::uint32_t>(ours),
                        oursUsed, std::bit_cast<std::uint32_t>(previous), previousUsed,
                        std::bit_cast<std::uint32_t>(reference));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    unsigned threads =
        argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : std::thread::hardware_concurrency();
    if (threads == 0) threads = 1;
    Tally tally;
    std::atomic<std::uint64_t> nextBlock{0};
    constexpr std::uint64_t kBlock = 1 << 20;
    constexpr std::uint64_t kAll = std::uint64_t{1} << 32;
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (std::uint64_t from; (from = nextBlock.fetch_add(kBlock)) < kAll;) {
                for (std::uint64_t i = from; i < from + kBlock; ++i) {
                    const auto bits = static_cast<std::uint32_t>(i);
                    const auto value = std::bit_cast<float>(bits);
                    char text[ardune::kMaxNumberChars];
                    char* end = ardune::formatFloatF(text, value);
                    check(tally, bits, text, static_cast<std::size_t>(end - text), "six decimals");
                    if (std::isfinite(value)) {
                        end = std::to_chars(text, text + sizeof text, value).ptr;
                        check(tally, bits, text, static_cast<std::size_t>(end - text), "shortest");
                    }
                }
            }
        });
    }
    for (auto& w : workers) w.join();
    std::printf("%" PRIu64 " texts of the 2^32 floats: %" PRIu64
                " read otherwise than by the previous parser, %" PRIu64 " otherwise than by strtof\n",
                tally.texts.load(), tally.fromPrevious.load(), tally.fromStrtof.load());
    return tally.fromPrevious.load() == 0 && tally.fromStrtof.load() == 0 ? 0 : 1;
}
