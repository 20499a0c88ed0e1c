#include "belmire/line_reader.h"

#include <string>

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
    // Without the input (the output could not be written) there is no place to point at.
    if (!c.inputOpen) abortWith(c, nullptr, text, caption);
    const gmf::SourcePlace place = placeOf(c, at);
    abortWith(c, &place, text, caption);
}

void confirmOrAbort(Compiler& c, std::size_t at, std::string_view question) {
    if (c.ui.askYesNoAt(placeOf(c, at), kErrorCaption, question)) return;
    // The question pointed at the place already.
    abortWith(c, nullptr, "Compilation unsuccessful!", kAbortedCaption);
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

void promptMismatch(Compiler& c, std::string_view prompt, std::string_view expected, std::string_view found) {
    confirmOrAbort(c, offsetOf(c, found), fillPrompt(prompt, expected, found));
}

std::int32_t readInt(Compiler& c, std::string_view keyword) {
    std::string_view word = readKeyword(c, keyword);
    std::int32_t value = 0;
    scan(c, "\t%i\n", &value);
    if (!matchesPrefix(word, keyword))
        promptMismatch(c, "readInt(): Expected %s, but found %s instead!\n Ignore and continue?", keyword,
                       word);
    return value;
}

std::string_view readString(Compiler& c, std::string_view keyword) {
    std::string_view word = readKeyword(c, keyword);
    // The value is the rest of this line after the blanks and tabs that follow the keyword;
    // it never reaches into the next line, so an empty value stays empty.
    c.in.skipBlanks();
    std::string_view value = c.in.readRestOfLine();
    if (!matchesPrefix(word, keyword))
        promptMismatch(c, "readString(): Expected %s, but found %s instead!\n Ignore and continue?", keyword,
                       word);
    return value;
}

Rgb readRGB(Compiler& c, std::string_view keyword) {
    std::string_view word = readKeyword(c, keyword);
    std::string_view hex;
    scan(c, "\t0x%s", &hex);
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
    if (!matchesPrefix(word, keyword))
        promptMismatch(c, "readRGB(): Expected %s, but found %s instead!\n Ignroe and continue?", keyword,
                       word);
    return rgb;
}

float readFloat(Compiler& c, std::string_view keyword) {
    std::string_view word = readKeyword(c, keyword);
    float value = 0;
    scan(c, "\t%f\n", &value);
    if (!matchesPrefix(word, keyword))
        promptMismatch(c, "readFloat(): Expected %s, but found %s instead!\nIgnore and continue?", keyword,
                       word);
    return value;
}

void readNothing(Compiler& c, std::string_view keyword) {
    std::string_view word = readKeyword(c, keyword);
    c.in.skipWhiteSpace();
    if (!matchesPrefix(word, keyword))
        promptMismatch(c, "readNothing(): Expected %s, but found %s instead!\n Ignore and continue?", keyword,
                       word);
}

void openBracket(Compiler& c) {
    std::string_view word = readKeyword(c, "{");
    c.in.skipWhiteSpace();
    if (word[0] == '{') {
        ++c.indentDepth;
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
    if (word[0] == '}') return;
    abortCompilation(
        c, "closeBracket(): Expected closing bracket, found " + std::string(word) + " instead!\n", caption);
}

int scanList(Compiler& c, std::string_view pattern, const ScanTarget* targets, std::size_t count) {
    LineReader& in = c.in;
    std::size_t next = 0;
    int assigned = 0;
    auto stop = [&] {
        for (std::size_t t = next; t < count; ++t) setZero(targets[t]);
        return assigned;
    };
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char p = pattern[i];
        if (isSpace(p)) {
            in.skipWhiteSpace();
            continue;
        }
        if (p != '%') {
            if (in.atEnd()) abortAtEnd(c, describePattern(pattern));
            if (in.peek() != p) return stop();
            in.advance();
            continue;
        }
        bool discard = i + 1 < pattern.size() && pattern[i + 1] == '*';
        if (discard) ++i;
        char conv = ++i < pattern.size() ? pattern[i] : '\0';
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
            if (used == 0) return stop();
            in.advance(used);
            if (!discard) {
                if (auto* const* out = std::get_if<std::int32_t*>(&targets[next])) **out = v;
                ++next;
                ++assigned;
            }
        } else if (conv == 'f') {
            float v = 0;
            std::size_t used = parseFloat(in.rest(), v);
            if (used == 0) return stop();
            in.advance(used);
            if (!discard) {
                if (auto* const* out = std::get_if<float*>(&targets[next])) **out = v;
                ++next;
                ++assigned;
            }
        } else {
            return stop();
        }
    }
    return assigned;
}

}  // namespace belmire
