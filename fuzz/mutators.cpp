#include "fuzz/mutators.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "ardune/decompiler.h"
#include "belmire/compiler.h"
#include "fuzz/fuzz_ui.h"

namespace fuzzing {
namespace {

constexpr std::string_view kWords[] = {
#include "belmire_dict.inc"
};

constexpr std::string_view kNumbers[] = {
    "0",           "1",          "-1",         "2",          "255",      "256",    "65535", "2147483647",
    "-2147483648", "4294967295", "0x7FFFFFFF", "0x80000000", "1e38",     "3.4e39", "-0.0",  "inf",
    "nan",         "1e-45",      "0.5",        "1000000",    "16777216", "077",    "0x",    "",
};

struct Line {
    std::size_t begin, end;  // end includes the line feed when there is one
};

std::vector<Line> splitLines(const std::string& text) {
    std::vector<Line> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t lf = text.find('\n', begin);
        std::size_t end = lf == std::string::npos ? text.size() : lf + 1;
        lines.push_back({begin, end});
        begin = end;
    }
    return lines;
}

bool opensBlock(std::string_view line) {
    while (!line.empty() &&
           (line.back() == '\n' || line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    return !line.empty() && line.back() == '{';
}

// The line after the one that closes the block opened on line `open`, braces counted.
std::size_t blockEnd(const std::string& text, const std::vector<Line>& lines, std::size_t open) {
    int depth = 0;
    for (std::size_t i = open; i < lines.size(); ++i) {
        for (std::size_t p = lines[i].begin; p < lines[i].end; ++p) {
            if (text[p] == '{') ++depth;
            if (text[p] == '}' && --depth == 0) return i + 1;
        }
    }
    return lines.size();
}

bool isNumberChar(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'x' || c == 'X' ||
           (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A changed number: an interesting value, or the old one stepped, doubled or negated.
std::string otherNumber(std::string_view old, Random& random) {
    if (random.oneIn(2)) return std::string(kNumbers[random.below(std::size(kNumbers))]);
    long long v = 0;
    bool neg = !old.empty() && old[0] == '-';
    for (char c : old)
        if (c >= '0' && c <= '9' && v < (1ll << 40)) v = v * 10 + (c - '0');
    if (neg) v = -v;
    switch (random.below(5)) {
        case 0:
            v += 1;
            break;
        case 1:
            v -= 1;
            break;
        case 2:
            v *= 2;
            break;
        case 3:
            v = -v;
            break;
        default:
            v = static_cast<long long>(random.below(1u << 20));
            break;
    }
    return std::to_string(v);
}

// The leading white space of a line and the first word after it.
std::pair<std::size_t, std::size_t> firstWord(const std::string& text, const Line& line) {
    std::size_t b = line.begin;
    while (b < line.end && (text[b] == '\t' || text[b] == ' ')) ++b;
    std::size_t e = b;
    while (e < line.end && text[e] != '\t' && text[e] != ' ' && text[e] != '\n' && text[e] != '\r') ++e;
    return {b, e};
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// An element of a block: a field line, or a keyword line with the block that follows it.
struct Element {
    std::size_t first, last;  // line indices, inclusive
    std::size_t parent;       // index of the parent block's element, or npos at top level
    std::string_view keyword;
    bool isBlock;
};

std::vector<Element> elementsOf(const std::string& text, const std::vector<Line>& lines) {
    std::vector<Element> elements;
    std::vector<std::size_t> open;  // elements whose block is open
    auto lineText = [&](std::size_t i) {
        return std::string_view(text).substr(lines[i].begin, lines[i].end - lines[i].begin);
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view t = trimmed(lineText(i));
        if (t == "}") {
            if (!open.empty()) {
                elements[open.back()].last = i;
                open.pop_back();
            }
            continue;
        }
        if (t == "{" || t.empty()) continue;
        std::size_t end = t.find_first_of(" \t");
        Element e{i, i, open.empty() ? std::string_view::npos : open.back(), t.substr(0, end), false};
        if (i + 1 < lines.size() && trimmed(lineText(i + 1)) == "{") {
            e.isBlock = true;
            e.last = lines.size() - 1;
            open.push_back(elements.size());
        }
        elements.push_back(e);
    }
    return elements;
}

// After an element of parent was added (delta 1) or dropped (-1): the count that counted it, in
// the parent block or the one around it, a "...COUNT" or "...NUM..." line whose value was the
// number of such elements, goes with it.
// Returns by how many bytes the text before the element moved.
long repairCount(std::string& text, const std::vector<Line>& lines, const std::vector<Element>& elements,
                 std::size_t changed, int delta) {
    const Element& element = elements[changed];
    std::size_t sameKind = 0, blocks = 0;
    for (const Element& e : elements) {
        if (e.parent != element.parent) continue;
        sameKind += e.keyword == element.keyword;
        blocks += e.isBlock;
    }
    std::size_t scope = element.parent;
    for (int level = 0; level < 2 && scope != std::string_view::npos;
         ++level, scope = elements[scope].parent) {
        for (std::size_t k = elements.size(); k-- > 0;) {
            const Element& e = elements[k];
            if (e.parent != scope || e.isBlock) continue;
            if (e.keyword.find("COUNT") == std::string_view::npos &&
                e.keyword.find("NUM") == std::string_view::npos)
                continue;
            std::string_view t = trimmed(std::string_view(text).substr(
                lines[e.first].begin, lines[e.first].end - lines[e.first].begin));
            std::size_t b = t.find_first_of(" \t");
            if (b == std::string_view::npos) continue;
            std::string_view value = trimmed(t.substr(b));
            long long v = 0;
            bool digits = !value.empty() && value.size() < 10;
            for (char c : value) {
                digits = digits && c >= '0' && c <= '9';
                v = v * 10 + (c - '0');
            }
            if (!digits || (std::size_t(v) != sameKind && !(element.isBlock && std::size_t(v) == blocks)))
                continue;
            std::size_t at = text.find(value, lines[e.first].begin);
            const std::string repaired = std::to_string(v + delta);
            text.replace(at, value.size(), repaired);
            return e.first < element.first ? long(repaired.size()) - long(value.size()) : 0;
        }
    }
    return 0;
}

// An element copied next to itself, dropped, or swapped with the one after it; the count around
// it follows.
void editElement(std::string& text, Random& random) {
    std::vector<Line> lines = splitLines(text);
    std::vector<Element> elements = elementsOf(text, lines);
    std::vector<std::size_t> inner;
    for (std::size_t k = 0; k < elements.size(); ++k)
        if (elements[k].parent != std::string_view::npos) inner.push_back(k);
    if (inner.empty()) return;
    const std::size_t k = inner[random.below(inner.size())];
    const Element e = elements[k];
    const std::size_t b = lines[e.first].begin, end = lines[e.last].end;
    const std::string piece = text.substr(b, end - b);
    switch (random.below(3)) {
        case 0: {
            const long moved = repairCount(text, lines, elements, k, 1);
            text.insert(static_cast<std::size_t>(long(end) + moved), piece);
            break;
        }
        case 1: {
            const long moved = repairCount(text, lines, elements, k, -1);
            text.erase(static_cast<std::size_t>(long(b) + moved), end - b);
            break;
        }
        default:
            for (std::size_t n = k + 1; n < elements.size(); ++n) {
                if (elements[n].parent != e.parent) continue;
                if (elements[n].first <= e.last) continue;
                const std::size_t nb = lines[elements[n].first].begin, ne = lines[elements[n].last].end;
                std::string next = text.substr(nb, ne - nb);
                text.replace(nb, ne - nb, piece);
                text.replace(b, end - b, next);
                break;
            }
            break;
    }
}

// A keyword line without braces: a field of the model, which can change or go without breaking
// the nesting of the blocks.
bool isFieldLine(const std::string& text, const Line& line) {
    std::string_view l(text.data() + line.begin, line.end - line.begin);
    auto [b, e] = firstWord(text, line);
    return b < e && text[b] == '*' && l.find('{') == std::string_view::npos &&
           l.find('}') == std::string_view::npos;
}

bool isCountLine(const std::string& text, const Line& line) {
    auto [b, e] = firstWord(text, line);
    std::string_view keyword(text.data() + b, e - b);
    return keyword.find("COUNT") != std::string_view::npos || keyword.find("NUM") != std::string_view::npos;
}

// Whether the line's value (after its keyword) begins with a number or a colour.
bool isNumericValue(const std::string& text, const Line& line) {
    std::size_t p = firstWord(text, line).second;
    while (p < line.end && (text[p] == '\t' || text[p] == ' ')) ++p;
    if (p >= line.end) return false;
    char c = text[p];
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.';
}

// The edits that keep the blocks as they are: values, whole fields, whole blocks.
constexpr int kFieldEdits[] = {5, 5, 6, 6, 8, 8, 7, 7, 0, 1};

void mutateOnce(std::string& text, Random& random, bool fieldsOnly) {
    std::vector<Line> lines = splitLines(text);
    if (lines.empty()) {
        text = "*GABRIEL_ASCIIEXPORT\t3\n";
        return;
    }
    Line line = lines[random.below(lines.size())];
    const int edit = fieldsOnly ? kFieldEdits[random.below(std::size(kFieldEdits))] : int(random.below(10));
    if (fieldsOnly && (edit == 7 || edit == 0 || edit == 1)) {
        editElement(text, random);
        return;
    }
    if (fieldsOnly) {
        for (int tries = 0; tries < 16 && !isFieldLine(text, line); ++tries)
            line = lines[random.below(lines.size())];
        if (!isFieldLine(text, line)) return;
    }
    std::string_view lineText(text.data() + line.begin, line.end - line.begin);
    switch (edit) {
        case 0:  // delete the line
            text.erase(line.begin, line.end - line.begin);
            break;
        case 1: {  // copy the line to another place
            std::string copy(lineText);
            const Line at = lines[random.below(lines.size())];
            text.insert(at.begin, copy);
            break;
        }
        case 2: {  // swap with a line elsewhere
            const Line other = lines[random.below(lines.size())];
            if (other.begin == line.begin) break;
            const Line& first = other.begin < line.begin ? other : line;
            const Line& second = other.begin < line.begin ? line : other;
            std::string a = text.substr(first.begin, first.end - first.begin);
            std::string b = text.substr(second.begin, second.end - second.begin);
            text.replace(second.begin, b.size(), a);
            text.replace(first.begin, a.size(), b);
            break;
        }
        case 3: {  // another keyword for the line
            auto [b, e] = firstWord(text, line);
            text.replace(b, e - b, randomWord(random));
            break;
        }
        case 4: {  // a keyword line of its own, with a value
            std::string added(firstWord(text, line).first - line.begin, '\t');
            added += randomWord(random);
            if (random.oneIn(2)) {
                added += '\t';
                added += kNumbers[random.below(std::size(kNumbers))];
            }
            added += "\n";
            text.insert(line.begin, added);
            break;
        }
        case 5:
        case 6: {  // a number of the line: one field of the model
            // Counts stay: the entries they count are edited as elements (the binary's own
            // counts are changed in place by mutateBinary).
            if (fieldsOnly && isCountLine(text, line)) break;
            std::vector<std::pair<std::size_t, std::size_t>> numbers;
            for (std::size_t p = line.begin; p < line.end;) {
                char c = text[p];
                bool starts = (c >= '0' && c <= '9') || ((c == '-' || c == '+') && p + 1 < line.end &&
                                                         text[p + 1] >= '0' && text[p + 1] <= '9');
                bool afterWord = p == line.begin || text[p - 1] == '\t' || text[p - 1] == ' ';
                if (starts && afterWord) {
                    std::size_t e = p + 1;
                    while (e < line.end && isNumberChar(text[e])) ++e;
                    numbers.emplace_back(p, e);
                    p = e;
                } else {
                    ++p;
                }
            }
            if (numbers.empty()) break;
            auto [b, e] = numbers[random.below(numbers.size())];
            std::string number = otherNumber(std::string_view(text).substr(b, e - b), random);
            if (fieldsOnly && (number.empty() || number == "0x")) number = "0";
            text.replace(b, e - b, number);
            break;
        }
        case 7: {  // a block duplicated, removed or moved
            std::vector<std::size_t> opens;
            for (std::size_t i = 0; i < lines.size(); ++i)
                if (opensBlock(std::string_view(text).substr(lines[i].begin, lines[i].end - lines[i].begin)))
                    opens.push_back(i);
            if (opens.empty()) break;
            std::size_t open = opens[random.below(opens.size())];
            std::size_t close = blockEnd(text, lines, open);
            std::size_t b = lines[open].begin;
            std::size_t e = close < lines.size() ? lines[close].begin : text.size();
            std::string block = text.substr(b, e - b);
            std::size_t what = random.below(3);
            if (what == 0) {
                text.insert(e, block);
            } else {
                text.erase(b, e - b);
                if (what == 2) {
                    std::vector<Line> rest = splitLines(text);
                    std::size_t at = rest.empty() ? 0 : rest[random.below(rest.size())].begin;
                    text.insert(at, block);
                }
            }
            break;
        }
        case 8: {  // the value after the keyword: a string of other bytes
            auto [b, e] = firstWord(text, line);
            // A field's value of another type would put the reading off its lines.
            if (fieldsOnly && isNumericValue(text, line)) break;
            std::size_t valueEnd = line.end;
            while (valueEnd > e && (text[valueEnd - 1] == '\n' || text[valueEnd - 1] == '\r')) --valueEnd;
            std::string value = "\t";
            std::size_t n = random.below(4) == 0 ? random.below(300) : random.below(12);
            for (std::size_t i = 0; i < n; ++i) {
                auto c = static_cast<char>(random.oneIn(4) ? random.below(256) : 'a' + random.below(26));
                value += c == '\n' || (fieldsOnly && (c == '{' || c == '}' || c == '\r')) ? ' ' : c;
            }
            text.replace(e, valueEnd - e, value);
            break;
        }
        default: {  // a word of the line (a code table word, a brace, a separator)
            std::size_t p = line.begin + random.below(line.end - line.begin);
            text.insert(p, randomWord(random));
            break;
        }
    }
}

}  // namespace

std::string_view randomWord(Random& random) {
    return kWords[random.below(std::size(kWords))];
}

std::string mutateText(std::string text, Random& random, std::size_t maxSize, bool fieldsOnly) {
    std::string original = text;
    std::size_t edits = 1 + random.below(fieldsOnly ? 2 : 3);
    for (std::size_t i = 0; i < edits; ++i) mutateOnce(text, random, fieldsOnly);
    if (text.size() > maxSize && text.size() > original.size()) return original;
    return text;
}

std::optional<std::string> mutateBinary(std::string_view binary, Random& random, std::size_t maxSize) {
    // The writers keep their 1 MiB buffers from call to call, as in the fuzz target.
    static std::string decompiled;
    static ardune::TextWriter out([](std::string_view block) { decompiled.append(block); });
    static ardune::TextWriter console([](std::string_view) {});
    decompiled.clear();
    FuzzUi ui(true);
    int decoded = ardune::decompileModel(binary, out, console, ui, true);
    out.flush();
    console.flush();
    if (decoded != 0) return std::nullopt;
    std::string text = mutateText(decompiled, random, maxSize * 8, true);
    std::optional<std::string> compiled;
    std::string messages;
    int status = belmire::compileModel(text, ui, messages,
                                       [&](const std::string& bytes) -> std::optional<std::string> {
                                           compiled = bytes;
                                           return std::nullopt;
                                       });
    if (status != 0 || !compiled || compiled->size() > maxSize) return std::nullopt;
    if (random.oneIn(4) && compiled->size() > 7) {
        // Bytes changed in place: no size moves, so the framing still holds.
        std::size_t width = std::size_t{1} << random.below(3);
        std::size_t at = 7 + random.below(compiled->size() - 7);
        static constexpr std::array<std::uint8_t, 6> kBytes{0x00, 0xFF, 0x7F, 0x80, 0x01, 0xFE};
        for (std::size_t i = 0; i < width && at + i < compiled->size(); ++i)
            (*compiled)[at + i] =
                static_cast<char>(random.oneIn(2) ? kBytes[random.below(kBytes.size())] : random.below(256));
    }
    return compiled;
}

std::size_t mutateBinaryInPlace(std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned int seed,
                                std::size_t (*bytesMutator)(std::uint8_t*, std::size_t, std::size_t)) {
    Random random(seed);
    if (random.oneIn(2)) {
        const std::string_view input(reinterpret_cast<const char*>(data), size);
        if (std::optional<std::string> mutated = mutateBinary(input, random, maxSize)) {
            std::memcpy(data, mutated->data(), mutated->size());
            return mutated->size();
        }
    }
    return bytesMutator(data, size, maxSize);
}

}  // namespace fuzzing
