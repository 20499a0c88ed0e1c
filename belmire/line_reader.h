// The keyword line readers over the text, read whole into memory. Each reader skips the
// indentation, reads a line's first word, matches it against the keyword the layout expects
// (by the keyword's leading characters) and asks whether to go on when it does not match.
#pragma once

#include <array>
#include <bit>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "belmire/chunk_writer.h"
#include "belmire/number_parse.h"
#include "belmire/warnings.h"
#include "common/fixed_string.h"
#include "platform/ui/source_place.h"
#include "platform/ui/ui.h"

namespace belmire {

// Thrown by abortCompilation once its boxes have been shown.
struct CompileAborted {
    std::size_t position = 0;  // where in the text the compilation stopped
};

constexpr bool isSpace(char c) {
    // '\t' '\n' '\v' '\f' '\r' are 9 to 13.
    return c == ' ' || static_cast<unsigned char>(c - '\t') <= '\r' - '\t';
}

class LineReader {
public:
    explicit LineReader(std::string_view text) : text_(text) {}

    std::size_t position() const { return pos_; }
    void seek(std::size_t pos) { pos_ = pos; }
    bool atEnd() const { return pos_ >= text_.size(); }
    char peek() const { return atEnd() ? '\0' : text_[pos_]; }
    void advance(std::size_t n = 1) { pos_ += n; }
    std::string_view rest() const { return text_.substr(pos_); }
    std::string_view text() const { return text_; }

    // The loops work on locals: a store to the member on every character would cost more than
    // the test.
    void skipWhiteSpace() {
        std::size_t p = pos_;
        const std::size_t size = text_.size();
        const char* const text = text_.data();
        while (p < size && isSpace(text[p])) ++p;
        pos_ = p;
    }
    // Blanks and tabs only: never crosses a line end.
    void skipBlanks() {
        std::size_t p = pos_;
        while (p < text_.size() && (text_[p] == ' ' || text_[p] == '\t')) ++p;
        pos_ = p;
    }
    // "%s": white space, then the longest run of other characters (empty at the end of input).
    std::string_view readWord() {
        skipWhiteSpace();
        const std::size_t start = pos_;
        const std::size_t size = text_.size();
        const char* const text = text_.data();
        std::size_t p = start;
        while (p < size && !isSpace(text[p])) ++p;
        pos_ = p;
        return text_.substr(start, p - start);
    }
    // The characters up to the line end, which is consumed and not kept; a carriage return
    // right before the line feed belongs to the line end.
    std::string_view readRestOfLine() {
        std::size_t start = pos_;
        std::size_t end = text_.find('\n', pos_);
        if (end == std::string_view::npos) end = text_.size();
        pos_ = end < text_.size() ? end + 1 : end;
        std::size_t stop = end;
        if (stop > start && text_[stop - 1] == '\r') --stop;
        return text_.substr(start, stop - start);
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// How many entries the rest of a block holds from offset from of text: the words at the block's
// own depth that isEntry takes, up to its closing brace (or the end of the text).
template <class IsEntry>
std::int64_t entriesAhead(std::string_view text, std::size_t from, IsEntry isEntry) {
    LineReader in(text);
    in.seek(from);
    std::int64_t entries = 0;
    for (int depth = 0;;) {
        const std::string_view word = in.readWord();
        if (word.empty()) return entries;
        if (word[0] == '{') {
            ++depth;
        } else if (word[0] == '}') {
            if (--depth < 0) return entries;
        } else if (depth == 0 && isEntry(word)) {
            ++entries;
        }
    }
}

struct Compiler;  // belmire/compiler.h

// Thrown where a part of a list ends (Compiler::partOfList).
struct PartEnd {};

// The offset of a word that was read from the text (the reading position for any other).
std::size_t offsetOf(const Compiler& c, std::string_view word);
// The offset of the next character that is not white space, without reading it.
std::size_t nextWordAt(const Compiler& c);
gmf::SourcePlace placeOf(Compiler& c, std::size_t at);

// The message box of a failure, then the input dump; throws CompileAborted. The box points at
// the last word read as a keyword, or at the offset given.
[[noreturn]] void abortCompilation(Compiler& c, std::string_view text, std::string_view caption);
[[noreturn]] void abortCompilationAt(Compiler& c, std::size_t at, std::string_view text,
                                     std::string_view caption);
// The end of input where something was expected: "Unexpected end of file: expected ...!".
[[noreturn]] void abortAtEnd(Compiler& c, std::string_view expected);
// A question about the text at an offset, under the caption of belmire's questions: Yes goes
// on, No aborts with "Compilation unsuccessful!". answers: what each does, for a terminal that
// asks (empty: the line is compiled as read).
void confirmOrAbort(Compiler& c, std::size_t at, std::string_view question, std::string_view answers = {});

// The plain line of a count that its list does not meet: "*OBJECT_COUNT says 3, but the list
// holds 2 objects: set it to 2 (1 less)".
std::string countNote(std::string_view keyword, std::int64_t count, std::int64_t held, std::string_view what);

void skipIndent(Compiler& c);
std::int32_t readInt(Compiler& c, std::string_view keyword);
std::string_view readString(Compiler& c, std::string_view keyword);
Rgb readRGB(Compiler& c, std::string_view keyword);
float readFloat(Compiler& c, std::string_view keyword);
void readNothing(Compiler& c, std::string_view keyword);
void openBracket(Compiler& c);
void closeBracket(Compiler& c, std::string_view caption);

// Keywords are matched over a fixed number of leading characters, both ends counting as a
// terminator: over the keyword's own length a longer word matches ("*MATERIAL_XP_FALLOFF" for
// "*MATERIAL_XP_FALLOF"); over more characters than the keyword has, only the exact word does.
inline bool matchesPrefix(std::string_view word, std::string_view keyword, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        char w = i < word.size() ? word[i] : '\0';
        char k = i < keyword.size() ? keyword[i] : '\0';
        if (w != k) return false;
        if (w == '\0') return true;
    }
    return true;
}
inline bool matchesPrefix(std::string_view word, std::string_view keyword) {
    return matchesPrefix(word, keyword, keyword.size());
}

// skipIndent and the next word; the end of input aborts, naming what was expected.
std::string_view readKeyword(Compiler& c, std::string_view expected);
// The next word after the indentation, without consuming it (empty at the end of input).
std::string_view peekWord(Compiler& c);
// The prompt of a reader whose keyword did not match: Yes goes on, No aborts.
void promptMismatch(Compiler& c, std::string_view prompt, std::string_view expected, std::string_view found);

// Format patterns: "%s", "%i", "%f", "%*i", "%*s", "%*f", literal characters, and white space
// that matches any run of white space, none included. Reading stops at the first item that does
// not fit and leaves the input there; targets not reached are 0 (empty for words). The end of
// input where an item is expected aborts. Returns the number of targets assigned.
using ScanTarget = std::variant<std::int32_t*, float*, std::string_view*>;
int scanList(Compiler& c, std::string_view pattern, const ScanTarget* targets, std::size_t count);
// The same with its warnings in the hands of the caller: lineAt is where the line begins that the
// pattern reads (its first word names it in messages); check: warn of numbers missing (targets
// left 0) or out of range.
int scanChecked(Compiler& c, std::string_view pattern, const ScanTarget* targets, std::size_t count,
                std::size_t lineAt, bool check);

// The warnings of values (belmire/warnings.h), each pointing at the value. A line of wanted
// values (conv: 'i' or 'f') that stopped at stoppedAt after assigned of them.
void warnShortLine(Compiler& c, std::size_t lineAt, std::size_t stoppedAt, int assigned, int wanted,
                   char conv);
// The integer or float of used characters at offset at, when it is not what its text says (out of
// the 32 bits, too large for a float).
void checkIntToken(Compiler& c, std::size_t at, std::size_t used);
void checkFloatToken(Compiler& c, std::size_t at, std::size_t used);
// A decimal comma right after the number at numberAt ("2,75").
void checkComma(Compiler& c, std::size_t numberAt, std::size_t commaAt);
// A colour line's value from valueFrom to the line end, which read gives as "0xRRGGBB".
void checkColour(Compiler& c, std::string_view keyword, std::size_t valueFrom, std::string_view read);
// A string value (a view of the text) that ends in blanks.
void checkTrailingBlanks(Compiler& c, std::string_view keyword, std::string_view value);
template <class... Targets>
int scan(Compiler& c, std::string_view pattern, Targets*... targets) {
    const ScanTarget list[] = {ScanTarget(targets)..., ScanTarget(static_cast<std::int32_t*>(nullptr))};
    return scanList(c, pattern, list, sizeof...(Targets));
}

// The end of input where the pattern expects an item: the abort, naming the pattern.
[[noreturn]] void abortScanAtEnd(Compiler& c, std::string_view pattern);

namespace compiled {

// White space (a run of it), a literal character, or a conversion.
struct ScanItem {
    enum Kind { Space, Literal, Convert } kind = Space;
    char ch = 0;  // the literal, or the conversion character
    bool discard = false;
    std::size_t target = 0;  // the targets assigned before this item
};

constexpr std::size_t scanItemCount(std::string_view p) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (isSpace(p[i])) {
            while (i + 1 < p.size() && isSpace(p[i + 1])) ++i;
        } else if (p[i] == '%') {
            i += p[i + 1] == '*' ? 2 : 1;
        }
        ++n;
    }
    return n;
}

template <gmf::FixedString P>
constexpr auto parseScan() {
    constexpr std::string_view p = P.view();
    std::array<ScanItem, scanItemCount(p)> items{};
    std::size_t n = 0, targets = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        ScanItem& item = items[n++];
        item.target = targets;
        if (isSpace(p[i])) {
            while (i + 1 < p.size() && isSpace(p[i + 1])) ++i;
        } else if (p[i] != '%') {
            item.kind = ScanItem::Literal;
            item.ch = p[i];
        } else {
            item.kind = ScanItem::Convert;
            item.discard = p[i + 1] == '*';
            i += item.discard ? 2 : 1;
            item.ch = p[i];
            if (item.ch != 's' && item.ch != 'i' && item.ch != 'f') throw "unsupported conversion in pattern";
            if (!item.discard) ++targets;
        }
    }
    return items;
}

template <gmf::FixedString P>
inline constexpr auto kScanItems = parseScan<P>();

template <gmf::FixedString P>
constexpr std::size_t targetCount() {
    std::size_t n = 0;
    for (const ScanItem& item : kScanItems<P>)
        if (item.kind == ScanItem::Convert && !item.discard) ++n;
    return n;
}

// A stop before the target'th target: it and those after it are 0.
template <std::size_t First, class... Targets>
int stopScan(Targets*... targets) {
    std::size_t t = 0;
    ((t++ >= First ? (void)(*targets = {}) : (void)0), ...);
    return static_cast<int>(First);
}

// On any context with the line reader as its member in (the Compiler): this header needs only the
// Compiler's declaration.
template <gmf::FixedString P, std::size_t I, class Context, class... Targets>
inline int scanFrom(Context& c, Targets*... targets) {
    if constexpr (I == kScanItems<P>.size()) {
        return static_cast<int>(targetCount<P>());
    } else {
        constexpr ScanItem item = kScanItems<P>[I];
        LineReader& in = c.in;
        if constexpr (item.kind == ScanItem::Space) {
            in.skipWhiteSpace();
        } else if constexpr (item.kind == ScanItem::Literal) {
            if (in.atEnd()) abortScanAtEnd(c, P.view());
            if (in.peek() != item.ch) return stopScan<item.target>(targets...);
            in.advance();
        } else {
            in.skipWhiteSpace();
            if (in.atEnd()) abortScanAtEnd(c, P.view());
            if constexpr (item.ch == 's') {
                std::string_view word = in.readWord();
                if constexpr (!item.discard) {
                    auto* out = std::get<item.target>(std::tie(targets...));
                    static_assert(std::is_same_v<decltype(out), std::string_view*>, "%s takes a string_view");
                    *out = word;
                }
            } else {
                using Value = std::conditional_t<item.ch == 'i', std::int32_t, float>;
                Value v = 0;
                std::size_t used;
                if constexpr (item.ch == 'i')
                    used = parseInt(in.rest(), v);
                else
                    used = parseFloat(in.rest(), v);
                if (used == 0) return stopScan<item.target>(targets...);
                // Rare shapes only, off the common path: ten characters or more may pass 32 bits,
                // and a float beyond the largest is an overflow unless written as infinity.
                if constexpr (item.ch == 'i') {
                    if (used >= 10) [[unlikely]]
                        checkIntToken(c, in.position(), used);
                } else {
                    if (!(v <= FLT_MAX && v >= -FLT_MAX)) [[unlikely]]
                        checkFloatToken(c, in.position(), used);
                }
                in.advance(used);
                if (in.peek() == ',') [[unlikely]]
                    checkComma(c, in.position() - used, in.position());
                if constexpr (!item.discard) {
                    auto* out = std::get<item.target>(std::tie(targets...));
                    static_assert(std::is_same_v<decltype(out), Value*>, "%i takes an int32, %f a float");
                    *out = v;
                }
            }
        }
        return scanFrom<P, I + 1, Context>(c, targets...);
    }
}

// The whole pattern at once over the characters from p, for the shape our writer gives a line:
// runs of white space of at most 16 characters, words of at most 48, integers of one to seven
// decimal digits without a leading zero (or a lone 0), floats in plain::readDecimal's form, and
// white space after every number. Returns where the pattern's match ends, with every target
// assigned; nullptr where anything else comes, and the usual scan then reads the same place. Where
// this one gets through, that one comes to the same end and values and to nothing else: no number
// here passes its range, none is followed by a comma, and the text goes on past the line. The
// caller makes sure that kFastReach<P> characters are left from p.
template <gmf::FixedString P>
constexpr std::size_t fastReach() {
    std::size_t reach = 0;
    for (const ScanItem& item : kScanItems<P>) {
        if (item.kind == ScanItem::Space) reach += 16;
        if (item.kind == ScanItem::Literal) reach += 1;
        if (item.kind == ScanItem::Convert) reach += 16 + (item.ch == 's' ? 48 : 1 + 17);
    }
    return reach + 1;
}
template <gmf::FixedString P>
inline constexpr std::size_t kFastReach = fastReach<P>();

// Past at most 16 characters of white space from p; nullptr for more.
inline const char* fastSpace(const char* p) {
    for (const char* const stop = p + 16; p != stop; ++p)
        if (!isSpace(*p)) return p;
    return nullptr;
}

// How many literal characters the pattern holds in a row from item I, at most 8.
template <gmf::FixedString P, std::size_t I>
constexpr std::size_t literalRun() {
    std::size_t n = 0;
    while (n < 8 && I + n < kScanItems<P>.size() && kScanItems<P>[I + n].kind == ScanItem::Literal) ++n;
    return n;
}

// Those characters as the little-endian word that loading them gives, and the mask of their bytes.
template <gmf::FixedString P, std::size_t I, std::size_t N>
constexpr std::uint64_t literalWord() {
    std::uint64_t word = 0;
    for (std::size_t k = 0; k < N; ++k)
        word |= std::uint64_t{static_cast<unsigned char>(kScanItems<P>[I + k].ch)} << (8 * k);
    return word;
}

inline std::uint64_t loadWord(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

// The end of the word from p, which is not white space, when it ends within 48 characters at white
// space; nullptr otherwise. Eight characters at a time: the first below '!' in each (white space is
// among those) is found by a borrow that reaches its byte's top bit, and none before it.
inline const char* fastWordEnd(const char* p) {
    for (int k = 0; k < 6; ++k, p += 8) {
        const std::uint64_t word = loadWord(p);
        const std::uint64_t low = (word - 0x2121212121212121u) & ~word & 0x8080808080808080u;
        if (low != 0) {
            const char* const end = p + std::countr_zero(low) / 8;
            return isSpace(*end) ? end : nullptr;
        }
    }
    return nullptr;
}

template <gmf::FixedString P, std::size_t I, class... Targets>
inline const char* fastFrom(const char* p, const char* end, Targets*... targets) {
    if constexpr (I == kScanItems<P>.size()) {
        (void)end;
        return p;
    } else {
        constexpr ScanItem item = kScanItems<P>[I];
        if constexpr (item.kind == ScanItem::Space) {
            if constexpr (I + 1 == kScanItems<P>.size()) {
                // The pattern's last white space takes the next line's indentation too: after
                // each character of white space, a run of tabs is passed eight at a time.
                while (p != end && isSpace(*p)) {
                    ++p;
                    if (end - p >= 8) {
                        const std::uint64_t other = loadWord(p) ^ 0x0909090909090909u;
                        p += other == 0 ? 8 : std::countr_zero(other) / 8;
                    }
                }
            } else {
                p = fastSpace(p);
                if (!p) return nullptr;
            }
        } else if constexpr (item.kind == ScanItem::Literal) {
            constexpr std::size_t run = literalRun<P, I>();
            if constexpr (run > 1) {
                constexpr std::uint64_t mask =
                    run == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * run)) - 1;
                if ((loadWord(p) & mask) != literalWord<P, I, run>()) return nullptr;
                return fastFrom<P, I + run>(p + run, end, targets...);
            }
            if (*p != item.ch) return nullptr;
            ++p;
        } else {
            p = fastSpace(p);
            if (!p) return nullptr;
            if constexpr (item.ch == 's') {
                const char* const first = p;
                p = fastWordEnd(p);
                if (!p) return nullptr;
                if constexpr (!item.discard) {
                    auto* out = std::get<item.target>(std::tie(targets...));
                    static_assert(std::is_same_v<decltype(out), std::string_view*>, "%s takes a string_view");
                    *out = std::string_view(first, static_cast<std::size_t>(p - first));
                }
            } else {
                const bool negative = *p == '-';
                p += negative || *p == '+';
                if constexpr (item.ch == 'i') {
                    std::uint32_t value;
                    p = plain::readSmallInt(p, value);
                    if (!p) return nullptr;
                    if constexpr (!item.discard) {
                        auto* out = std::get<item.target>(std::tie(targets...));
                        static_assert(std::is_same_v<decltype(out), std::int32_t*>, "%i takes an int32");
                        *out = static_cast<std::int32_t>(negative ? 0 - value : value);
                    }
                } else {
                    float magnitude;
                    p = plain::readDecimal(p, magnitude);
                    if (!p) return nullptr;
                    if constexpr (!item.discard) {
                        auto* out = std::get<item.target>(std::tie(targets...));
                        static_assert(std::is_same_v<decltype(out), float*>, "%f takes a float");
                        *out = negative ? -magnitude : magnitude;
                    }
                }
                if (!isSpace(*p)) return nullptr;
            }
        }
        return fastFrom<P, I + 1>(p, end, targets...);
    }
}

}  // namespace compiled

// A scan pattern as a template argument, scan<"*%*s\t%*i\t%f\t%f\t%f\n">(c, &x, &y, &z): read by the
// compiler and unrolled, with the conventions, results and messages of the pattern read at run
// time. The large lists of a mesh are read that way.
template <gmf::FixedString P, class Context, class... Targets>
int scan(Context& c, Targets*... targets) {
    static_assert(compiled::targetCount<P>() == sizeof...(Targets), "scan targets do not fit the pattern");
    LineReader& in = c.in;
    const std::string_view text = in.text();
    if (in.position() <= text.size() && text.size() - in.position() >= compiled::kFastReach<P>) {
        const char* const from = text.data() + in.position();
        if (const char* stop = compiled::fastFrom<P, 0>(from, text.data() + text.size(), targets...)) {
            in.advance(static_cast<std::size_t>(stop - from));
            return static_cast<int>(sizeof...(Targets));
        }
    }
    return compiled::scanFrom<P, 0, Context>(c, targets...);
}

}  // namespace belmire
