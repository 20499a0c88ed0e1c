#include "belmire/line_reader.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <string>
#include <utility>

#include "belmire/compiler.h"
#include "belmire/number_parse.h"

namespace belmire {
namespace {

// Prompt texts with their two "%s" filled in: the expected keyword, then the word found.
std::string fillPrompt(std::string_view prompt, std::string_view expected, std::string_view found) {
    std::string text;
    std::size_t i = 0;
    int filled = 0;
    while (i < prompt.size()) {
        if (prompt.compare(i, 2, "%s") == 0) {
            text.append(filled++ == 0 ? expected : found);
            i += 2;
        } else {
            text.push_back(prompt[i++]);
        }
    }
    return text;
}

// Pattern text for messages, with its white space shown as blanks.
std::string describePattern(std::string_view pattern) {
    std::string text;
    for (char ch : pattern) {
        if (!isSpace(ch))
            text.push_back(ch);
        else if (!text.empty() && text.back() != ' ')
            text.push_back(' ');
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return "\"" + text + "\"";
}

void setZero(const ScanTarget& target) {
    std::visit(
        [](auto* p) {
            if (p) *p = {};
        },
        target);
}

// The end of the input as a place: just after its last word, not on the blank lines after it.
std::size_t endOfInput(const Compiler& c) {
    std::string_view text = c.in.text();
    std::size_t at = text.size();
    while (at > 0 && isSpace(text[at - 1])) --at;
    return at;
}

[[noreturn]] void abortWith(Compiler& c, const gmf::SourcePlace* place, std::string_view text,
                            std::string_view caption) {
    // A part read on a helper thread stops there, for the usual reading to meet the same.
    if (c.partOfList) throw PartEnd{};
    if (place)
        c.ui.showMessageAt(*place, caption, text, gmf::Icon::Warning);
    else
        c.ui.showMessage(caption, text, gmf::Icon::Warning);
    if (c.inputOpen) {
        std::string_view dump = c.in.rest().substr(0, 63);
        std::size_t nul = dump.find('\0');
        if (nul != std::string_view::npos) dump = dump.substr(0, nul);
        c.ui.showMessage(kInputDumpCaption, dump, gmf::Icon::Warning);
    }
    throw CompileAborted{c.in.position()};
}

constexpr std::string_view kReadAsAnswers =
    "Yes: compile the line as read, what is missing as zeros; No: stop, and leave the output as it was";

bool isDigitAt(std::string_view text, std::size_t at) {
    return at < text.size() && text[at] >= '0' && text[at] <= '9';
}

// The plain line under a message about the place at: the one the encoder left (Compiler::note),
// else, where the place is a decimal comma ("2,75", read as 2 and then ",75" as the next word),
// that numbers take a dot.
std::string noteAt(Compiler& c, std::size_t at) {
    if (!c.note.empty()) return std::exchange(c.note, {});
    const std::string_view text = c.in.text();
    if (at == 0 || at >= text.size() || text[at] != ',' || !isDigitAt(text, at - 1) ||
        !isDigitAt(text, at + 1))
        return {};
    std::size_t from = at;
    while (from > 0 && (isDigitAt(text, from - 1) || text[from - 1] == '.' || text[from - 1] == '-')) --from;
    std::size_t to = at + 1;
    while (isDigitAt(text, to)) ++to;
    const std::string written(text.substr(from, to - from));
    std::string dotted = written;
    dotted[at - from] = '.';
    return "numbers take a dot, not a comma: write " + dotted + " for " + written;
}

}  // namespace

std::size_t offsetOf(const Compiler& c, std::string_view word) {
    std::string_view text = c.in.text();
    if (word.data() >= text.data() && word.data() <= text.data() + text.size())
        return static_cast<std::size_t>(word.data() - text.data());
    return c.in.position();
}

std::size_t nextWordAt(const Compiler& c) {
    std::string_view text = c.in.text();
    std::size_t at = c.in.position();
    while (at < text.size() && isSpace(text[at])) ++at;
    return at;
}

gmf::SourcePlace placeOf(Compiler& c, std::size_t at) {
    return c.places.find(c.inputName, c.in.text(), at);
}

void abortAtEnd(Compiler& c, std::string_view expected) {
    std::string text = "Unexpected end of file: expected ";
    text.append(expected);
    text.append("!\n");
    abortCompilationAt(c, endOfInput(c), text, kErrorCaption);
}

void abortScanAtEnd(Compiler& c, std::string_view pattern) {
    if (c.partOfList) throw PartEnd{};
    abortAtEnd(c, describePattern(pattern));
}

void abortCompilation(Compiler& c, std::string_view text, std::string_view caption) {
    abortCompilationAt(c, c.wordAt, text, caption);
}

void abortCompilationAt(Compiler& c, std::size_t at, std::string_view text, std::string_view caption) {
    if (c.partOfList) throw PartEnd{};
    // Without the input (the output could not be written) there is no place to point at.
    if (!c.inputOpen) abortWith(c, nullptr, text, caption);
    gmf::SourcePlace place = placeOf(c, at);
    const std::string note = noteAt(c, at);
    place.note = note;
    abortWith(c, &place, text, caption);
}

void confirmOrAbort(Compiler& c, std::size_t at, std::string_view question, std::string_view answers) {
    if (c.partOfList) throw PartEnd{};
    gmf::SourcePlace place = placeOf(c, at);
    const std::string note = noteAt(c, at);
    place.note = note;
    place.answers = answers.empty() ? kReadAsAnswers : answers;
    if (c.ui.askYesNoAt(place, kErrorCaption, question)) return;
    // The question pointed at the place already.
    abortWith(c, nullptr, "Compilation unsuccessful!", kAbortedCaption);
}

std::string countNote(std::string_view keyword, std::int64_t count, std::int64_t held,
                      std::string_view what) {
    const std::int64_t by = held - count;
    // "entries" and "objects", and for one "entry" and "object".
    std::string named(what);
    if (held == 1)
        named = named.ends_with("ies") ? named.substr(0, named.size() - 3) + "y"
                                       : named.substr(0, named.size() - 1);
    return std::string(keyword) + " says " + std::to_string(count) + ", but the list holds " +
           std::to_string(held) + " " + named + ": set it to " + std::to_string(held) + " (" +
           std::to_string(by < 0 ? -by : by) + (by < 0 ? " less)" : " more)");
}

void skipIndent(Compiler& c) {
    // Every skip consumes all the white space there is, so one is as good as indentDepth.
    if (c.indentDepth > 0) c.in.skipWhiteSpace();
}

std::string_view readKeyword(Compiler& c, std::string_view expected) {
    skipIndent(c);
    std::string_view word = c.in.readWord();
    c.wordAt = c.in.position() - word.size();
    if (word.empty()) abortAtEnd(c, expected);
    return word;
}

std::string_view peekWord(Compiler& c) {
    std::size_t mark = c.in.position();
    skipIndent(c);
    std::string_view word = c.in.readWord();
    c.in.seek(mark);
    return word;
}

namespace {

bool isHexWord(std::string_view word) {
    if (word.empty()) return false;
    for (char ch : word)
        if (!((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F') || (ch >= 'a' && ch <= 'f'))) return false;
    return true;
}

// The plain line under a keyword that was expected and not found, where the word found stands
// after another keyword on its line: it is what that keyword's value left over (a colour written
// without its 0x, a value of two words), not a misspelt keyword.
std::string leftOverNote(const Compiler& c, std::size_t at, std::string_view found) {
    const std::string_view text = c.in.text();
    if (at > text.size() || found.empty() || found.front() == '*') return {};
    std::size_t lineStart = text.rfind('\n', at == 0 ? 0 : at - 1);
    lineStart = (lineStart == std::string_view::npos || at == 0) ? 0 : lineStart + 1;
    std::size_t from = lineStart;
    while (from < at && (text[from] == ' ' || text[from] == '\t')) ++from;
    if (from >= at || text[from] != '*') return {};
    std::size_t to = from;
    while (to < at && text[to] != ' ' && text[to] != '\t') ++to;
    const std::string keyword(text.substr(from, to - from));
    while (to < at && (text[to] == ' ' || text[to] == '\t')) ++to;
    if (to < at)
        return std::string(found) + " is left over on the line of " + keyword +
               ", whose value was read without it";
    std::string note =
        std::string(found) + " stands on the line of " + keyword + " but was not read as its value";
    if (isHexWord(found) && found.size() == 6) note += ": a colour is written 0x" + std::string(found);
    return note;
}

}  // namespace

void promptMismatch(Compiler& c, std::string_view prompt, std::string_view expected, std::string_view found) {
    const std::size_t at = offsetOf(c, found);
    if (c.note.empty()) c.note = leftOverNote(c, at, found);
    confirmOrAbort(c, at, fillPrompt(prompt, expected, found));
    c.note.clear();  // answered Yes: the line was for this question only
}

namespace {

// A word that matched its keyword by the keyword's leading characters and goes on with a number:
// a value written without the blank before it.
bool isGlued(std::string_view word, std::string_view keyword) {
    if (word.size() <= keyword.size() || isOwnSpelling(word, keyword)) return false;
    const char ch = word[keyword.size()];
    return (ch >= '0' && ch <= '9') || ch == '-' || ch == '+' || ch == '.';
}

// A keyword line's word checked: the warning for a word that only begins like the keyword comes
// before those of its value. Returns whether the value is to be checked (not when it was joined
// to the keyword, which says it all after the value is read).
bool checkKeyword(Compiler& c, std::string_view word, std::string_view keyword) {
    if (isGlued(word, keyword)) return false;
    warnPrefixMatch(c, word, keyword, "");
    return true;
}

std::string hexColour(const Rgb& rgb) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text = "0x";
    for (std::size_t i = 0; i < 3; ++i) {
        const unsigned char b = rgb.bytes[i];
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

std::string floatText(float value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

}  // namespace

std::int32_t readInt(Compiler& c, std::string_view keyword) {
    std::string_view word = readKeyword(c, keyword);
    const bool matched = matchesPrefix(word, keyword);
    const bool check = matched && checkKeyword(c, word, keyword);
    std::int32_t value = 0;
    const ScanTarget target(&value);
    scanChecked(c, "\t%i\n", &target, 1, c.wordAt, check);
    if (!matched)
        promptMismatch(c, "readInt(): Expected %s, but found %s instead!\n Ignore and continue?", keyword,
                       word);
    else if (!check)
        warnPrefixMatch(c, word, keyword, std::to_string(value));
    return value;
}

std::string_view readString(Compiler& c, std::string_view keyword) {
    std::string_view word = readKeyword(c, keyword);
    const bool matched = matchesPrefix(word, keyword);
    if (matched) warnPrefixMatch(c, word, keyword, "");
    // The value is the rest of this line after the blanks and tabs that follow the keyword;
    // it never reaches into the next line, so an empty value stays empty.
    c.in.skipBlanks();
    std::string_view value = c.in.readRestOfLine();
    if (!matchesPrefix(word, keyword))
        promptMismatch(c, "readString(): Expected %s, but found %s instead!\n Ignore and continue?", keyword,
                       word);
    else
        checkTrailingBlanks(c, keyword, value);
    return value;
}

Rgb readRGB(Compiler& c, std::string_view keyword) {
    std::string_view word = readKeyword(c, keyword);
    const bool matched = matchesPrefix(word, keyword);
    const bool check = matched && checkKeyword(c, word, keyword);
    const std::size_t valueFrom = c.in.position();
    std::string_view hex;
    const ScanTarget target(&hex);
    scanChecked(c, "\t0x%s", &target, 1, c.wordAt, false);
    Rgb rgb;
    auto digit = [](char ch) -> int {
        if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
        if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
        return ch - '0';
    };
    // Pairs missing from a short word count as "00".
    for (std::size_t i = 0; i < 3; ++i) {
        char hi = 2 * i < hex.size() ? hex[2 * i] : '0';
        char lo = 2 * i + 1 < hex.size() ? hex[2 * i + 1] : '0';
        rgb.bytes[i] = static_cast<unsigned char>((digit(hi) * 16 + digit(lo)) & 0xFF);
    }
    if (!matched)
        promptMismatch(c, "readRGB(): Expected %s, but found %s instead!\n Ignroe and continue?", keyword,
                       word);
    else if (!check)
        warnPrefixMatch(c, word, keyword, hexColour(rgb));
    else
        checkColour(c, keyword, valueFrom, hexColour(rgb));
    return rgb;
}

float readFloat(Compiler& c, std::string_view keyword) {
    std::string_view word = readKeyword(c, keyword);
    const bool matched = matchesPrefix(word, keyword);
    const bool check = matched && checkKeyword(c, word, keyword);
    float value = 0;
    const ScanTarget target(&value);
    scanChecked(c, "\t%f\n", &target, 1, c.wordAt, check);
    if (!matched)
        promptMismatch(c, "readFloat(): Expected %s, but found %s instead!\nIgnore and continue?", keyword,
                       word);
    else if (!check)
        warnPrefixMatch(c, word, keyword, floatText(value));
    return value;
}

void readNothing(Compiler& c, std::string_view keyword) {
    std::string_view word = readKeyword(c, keyword);
    c.in.skipWhiteSpace();
    if (!matchesPrefix(word, keyword))
        promptMismatch(c, "readNothing(): Expected %s, but found %s instead!\n Ignore and continue?", keyword,
                       word);
    else
        warnPrefixMatch(c, word, keyword, "");
}

namespace {

// A brace is a word of its own: what is joined to it is not read.
void warnAfterBrace(Compiler& c, std::string_view word) {
    if (word.size() == 1) return;
    const std::string brace(1, word[0]);
    warn(c, {offsetOf(c, word) + 1, "text joined to the brace " + brace + " is not read",
             "a brace stands alone on its line; found " + std::string(word) + ", read as " + brace, ""});
}

}  // namespace

void openBracket(Compiler& c) {
    std::string_view word = readKeyword(c, "{");
    c.in.skipWhiteSpace();
    if (word[0] == '{') {
        ++c.indentDepth;
        warnAfterBrace(c, word);
        return;
    }
    abortCompilation(c, "openBracket(): Expected opening bracket, found " + std::string(word) + " instead!\n",
                     kErrorCaption);
}

void closeBracket(Compiler& c, std::string_view caption) {
    --c.indentDepth;
    std::string_view word = readKeyword(c, "}");
    c.in.skipWhiteSpace();
    c.reached(c.in.position());
    if (word[0] == '}') {
        warnAfterBrace(c, word);
        return;
    }
    abortCompilation(
        c, "closeBracket(): Expected closing bracket, found " + std::string(word) + " instead!\n", caption);
}

int scanList(Compiler& c, std::string_view pattern, const ScanTarget* targets, std::size_t count) {
    return scanChecked(c, pattern, targets, count, c.in.position(), true);
}

namespace {

// The pattern over a line in the shape our writer gives it, at once: what compiled::fastFrom does,
// with the pattern read as it goes. The targets assigned, as scanChecked counts them; -1 where
// the line needs reading item by item, which gives the same result wherever this one gets through
// (and on such a line warns of nothing).
int scanWhole(LineReader& in, std::string_view pattern, const ScanTarget* targets, std::size_t count) {
    const std::string_view text = in.text();
    const std::size_t from = in.position();
    if (from > text.size() || text.size() - from < 64 * (pattern.size() + 2)) return -1;
    const char* const begin = text.data() + from;
    const char* const end = text.data() + text.size();
    const char* p = begin;
    std::size_t next = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char ch = pattern[i];
        if (isSpace(ch)) {
            while (i + 1 < pattern.size() && isSpace(pattern[i + 1])) ++i;
            if (i + 1 == pattern.size()) {
                while (p != end && isSpace(*p)) ++p;
            } else if (!(p = compiled::fastSpace(p))) {
                return -1;
            }
            continue;
        }
        if (ch != '%') {
            if (*p != ch) return -1;
            ++p;
            continue;
        }
        const bool discard = i + 1 < pattern.size() && pattern[i + 1] == '*';
        if (discard) ++i;
        if (++i == pattern.size() || (!discard && next == count)) return -1;
        const char conv = pattern[i];
        if (!(p = compiled::fastSpace(p))) return -1;
        const ScanTarget* const target = discard ? nullptr : &targets[next++];
        if (conv == 's') {
            const char* const first = p;
            if (!(p = compiled::fastWordEnd(p))) return -1;
            if (auto* const* out = target ? std::get_if<std::string_view*>(target) : nullptr)
                **out = std::string_view(first, static_cast<std::size_t>(p - first));
            continue;
        }
        const bool negative = *p == '-';
        p += negative || *p == '+';
        if (conv == 'i') {
            std::uint32_t value = 0;
            if (!(p = plain::readSmallInt(p, value)) || !isSpace(*p)) return -1;
            if (auto* const* out = target ? std::get_if<std::int32_t*>(target) : nullptr)
                **out = static_cast<std::int32_t>(negative ? 0 - value : value);
        } else if (conv == 'f') {
            float magnitude = 0;
            if (!(p = plain::readDecimal(p, magnitude)) || !isSpace(*p)) return -1;
            if (auto* const* out = target ? std::get_if<float*>(target) : nullptr)
                **out = negative ? -magnitude : magnitude;
        } else {
            return -1;
        }
    }
    in.advance(static_cast<std::size_t>(p - begin));
    return static_cast<int>(next);
}

}  // namespace

int scanChecked(Compiler& c, std::string_view pattern, const ScanTarget* targets, std::size_t count,
                std::size_t lineAt, bool check) {
    LineReader& in = c.in;
    if (const int assigned = scanWhole(in, pattern, targets, count); assigned >= 0) return assigned;
    std::size_t next = 0;
    int assigned = 0;
    auto stop = [&](std::size_t at, char conv) {
        if (check && next < count) warnShortLine(c, lineAt, at, assigned, static_cast<int>(count), conv);
        for (std::size_t t = next; t < count; ++t) setZero(targets[t]);
        return assigned;
    };
    // The conversion of the next target, for what a stop before it is missing.
    auto nextConversion = [&](std::size_t from) {
        for (std::size_t i = from; i + 1 < pattern.size(); ++i)
            if (pattern[i] == '%' && pattern[i + 1] != '*') return pattern[i + 1];
        return 'f';
    };
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char p = pattern[i];
        if (isSpace(p)) {
            in.skipWhiteSpace();
            continue;
        }
        if (p != '%') {
            if (in.atEnd()) abortAtEnd(c, describePattern(pattern));
            if (in.peek() != p) return stop(in.position(), nextConversion(i));
            in.advance();
            continue;
        }
        bool discard = i + 1 < pattern.size() && pattern[i + 1] == '*';
        if (discard) ++i;
        char conv = ++i < pattern.size() ? pattern[i] : '\0';
        const std::size_t itemFrom = in.position();
        in.skipWhiteSpace();
        if (in.atEnd()) abortAtEnd(c, describePattern(pattern));
        if (conv == 's') {
            std::string_view word = in.readWord();
            if (!discard) {
                if (auto* const* out = std::get_if<std::string_view*>(&targets[next])) **out = word;
                ++next;
                ++assigned;
            }
        } else if (conv == 'i') {
            std::int32_t v = 0;
            std::size_t used = parseInt(in.rest(), v);
            if (used == 0) return stop(itemFrom, discard ? nextConversion(i) : 'i');
            if (check) checkIntToken(c, in.position(), used);
            in.advance(used);
            if (check && in.peek() == ',') checkComma(c, in.position() - used, in.position());
            if (!discard) {
                if (auto* const* out = std::get_if<std::int32_t*>(&targets[next])) **out = v;
                ++next;
                ++assigned;
            }
        } else if (conv == 'f') {
            float v = 0;
            std::size_t used = parseFloat(in.rest(), v);
            if (used == 0) return stop(itemFrom, discard ? nextConversion(i) : 'f');
            if (check && !(std::fabs(v) <= FLT_MAX)) checkFloatToken(c, in.position(), used);
            in.advance(used);
            if (check && in.peek() == ',') checkComma(c, in.position() - used, in.position());
            if (!discard) {
                if (auto* const* out = std::get_if<float*>(&targets[next])) **out = v;
                ++next;
                ++assigned;
            }
        } else {
            return stop(itemFrom, 'f');
        }
    }
    return assigned;
}

namespace {

// The keyword a message about a value names: the first word of the value's line when it is a
// keyword, else the last keyword read.
std::string keywordOfLine(const Compiler& c, std::size_t lineAt) {
    std::string_view text = c.in.text();
    std::size_t start = lineAt == 0 ? 0 : text.rfind('\n', lineAt - 1);
    start = start == std::string_view::npos ? 0 : start + 1;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
    std::size_t end = start;
    while (end < text.size() && !isSpace(text[end])) ++end;
    std::string_view first = text.substr(start, end - start);
    if (!first.empty() && first[0] == '*') return std::string(first);
    std::size_t at = c.wordAt;
    end = at;
    while (end < text.size() && !isSpace(text[end])) ++end;
    return std::string(text.substr(at, end - at));
}

const char* kindOf(char conv, bool plural) {
    if (conv == 'i') return plural ? "integers" : "an integer";
    return plural ? "numbers" : "a number";
}

bool isDigit(char ch) {
    return ch >= '0' && ch <= '9';
}

// The suggestion for a decimal comma where a number stopped.
std::string commaSuggestion(std::string_view text, std::size_t at) {
    if (at > 0 && at + 1 < text.size() && text[at] == ',' && isDigit(text[at - 1]) && isDigit(text[at + 1]))
        return "a number wants a dot: 2.75, not 2,75";
    return "";
}

}  // namespace

void warnShortLine(Compiler& c, std::size_t lineAt, std::size_t stoppedAt, int assigned, int wanted,
                   char conv) {
    const std::string_view text = c.in.text();
    std::size_t lineEnd = text.find('\n', lineAt);
    if (lineEnd == std::string_view::npos) lineEnd = text.size();
    std::size_t at = stoppedAt;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r')) ++at;
    std::string found;
    if (at >= lineEnd) {
        // Nothing more on the line: the warning points just after its last word.
        at = lineEnd;
        while (at > lineAt && isSpace(text[at - 1])) --at;
        found = "nothing";
    } else {
        found = foundText(text, at);
    }
    // A decimal comma has had its warning where the number before it was read.
    if (at < lineEnd && !commaSuggestion(text, at).empty()) return;
    const std::string keyword = keywordOfLine(c, lineAt);
    Warning w;
    w.at = at;
    if (wanted == 1) {
        w.message = found == "nothing" ? keyword + " has no value"
                                       : std::string("expected ") + kindOf(conv, false) + " after " + keyword;
        w.expected = keyword + " wants " + kindOf(conv, false) + "; found " + found + ", read as 0";
    } else {
        w.message =
            keyword + " holds " + std::to_string(assigned) + " of its " + std::to_string(wanted) + " values";
        w.expected = keyword + " wants " + std::to_string(wanted) + " " + kindOf(conv, true) + "; found " +
                     found + " after " + std::to_string(assigned) + ", and the rest are read as 0";
    }
    warn(c, std::move(w));
}

void checkComma(Compiler& c, std::size_t numberAt, std::size_t commaAt) {
    const std::string_view text = c.in.text();
    if (commaSuggestion(text, commaAt).empty()) return;
    std::size_t end = commaAt + 1;
    while (end < text.size() && isDigit(text[end])) ++end;
    const std::string written(text.substr(numberAt, end - numberAt));
    const std::string read(text.substr(numberAt, commaAt - numberAt));
    const std::string keyword = keywordOfLine(c, numberAt);
    warn(c, {commaAt, "a decimal comma in " + written,
             keyword + " wants numbers with a dot; found " + written + ", read as " + read +
                 " followed by the text " + std::string(text.substr(commaAt, end - commaAt)),
             "write " + read + "." + std::string(text.substr(commaAt + 1, end - commaAt - 1))});
}

void checkIntToken(Compiler& c, std::size_t at, std::size_t used) {
    const std::string_view token = c.in.text().substr(at, used);
    if (intFitsIn32Bits(token)) return;
    std::int32_t read = 0;
    parseInt(token, read);
    const std::string keyword = keywordOfLine(c, at);
    warn(c, {at, "the integer " + std::string(token) + " is out of range",
             keyword + " wants an integer from -2147483648 to 2147483647; found " + std::string(token) +
                 ", read as " + std::to_string(read),
             ""});
}

void checkFloatToken(Compiler& c, std::size_t at, std::size_t used) {
    std::string_view token = c.in.text().substr(at, used);
    std::string_view digits = token;
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
    // Written as infinity or NaN: what the line says.
    if (!digits.empty() && !isDigit(digits[0]) && digits[0] != '.') return;
    float read = 0;
    parseFloat(token, read);
    const std::string keyword = keywordOfLine(c, at);
    warn(c, {at, "the number " + std::string(token) + " is too large for a float",
             keyword + " wants a number from -3.4e38 to 3.4e38; found " + std::string(token) + ", read as " +
                 (read < 0 ? "-inf" : "inf"),
             ""});
}

void checkColour(Compiler& c, std::string_view keyword, std::size_t valueFrom, std::string_view read) {
    const std::string_view text = c.in.text();
    std::size_t at = valueFrom;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    const std::string found = foundText(text, at);
    bool six = found.size() == 8 && found[0] == '0' && found[1] == 'x';
    for (std::size_t i = 2; six && i < 8; ++i) six = std::isxdigit(static_cast<unsigned char>(found[i])) != 0;
    if (six) return;
    const std::string key(keyword);
    if (found == "nothing") {
        while (at > valueFrom && isSpace(text[at - 1])) --at;
        at = std::min(at, valueFrom);
    }
    warn(c, {at,
             found == "nothing" ? key + " has no colour"
                                : "the colour " + found + " is not 0x and six hex digits",
             key + " wants a colour 0xRRGGBB; found " + found + ", read as " + std::string(read), ""});
}

void checkTrailingBlanks(Compiler& c, std::string_view keyword, std::string_view value) {
    if (value.empty() || (value.back() != ' ' && value.back() != '\t')) return;
    std::size_t blanks = 0;
    while (blanks < value.size() &&
           (value[value.size() - 1 - blanks] == ' ' || value[value.size() - 1 - blanks] == '\t'))
        ++blanks;
    const std::size_t at = offsetOf(c, value) + value.size() - blanks;
    const std::string key(keyword);
    warn(c,
         {at, "blanks at the end of the value of " + key,
          key + " takes the whole rest of its line: the value is read as \"" + std::string(value) + "\", " +
              std::to_string(blanks) + (blanks == 1 ? " blank" : " blanks") + " at its end included",
          ""});
}

}  // namespace belmire
