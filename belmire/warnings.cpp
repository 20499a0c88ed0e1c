#include "belmire/warnings.h"

#include <algorithm>

#include "belmire/compiler.h"

namespace belmire {
namespace {

constexpr std::string_view kErrorCaption = "An error has occured!";
// Characters of a line shown in a message before it is cut.
constexpr std::size_t kShownChars = 40;

void showWarning(Compiler& c, const Warning& w) {
    ++c.warnings->count;
    if (c.warnings->strict) {
        std::string text = "Warning taken as an error (--strict): " + w.message + "; " + w.expected;
        if (!w.suggestion.empty()) text += "; " + w.suggestion;
        abortCompilationAt(c, w.at, text + "\n", kErrorCaption);
    }
    if (c.warnings->show) c.warnings->show(describeWarning(placeOf(c, w.at), w));
}

// The edits (a letter dropped, added or changed, two neighbours swapped) from a to b, or more than
// limit once it is clear that there are more.
std::size_t editDistance(std::string_view a, std::string_view b, std::size_t limit) {
    if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > limit) return limit + 1;
    std::vector<std::size_t> before(b.size() + 1), last(b.size() + 1), now(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) last[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        now[0] = i;
        std::size_t best = now[0];
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            now[j] = std::min({last[j] + 1, now[j - 1] + 1, last[j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                now[j] = std::min(now[j], before[j - 2] + 1);
            best = std::min(best, now[j]);
        }
        if (best > limit) return limit + 1;
        before.swap(last);
        last.swap(now);
    }
    return last[b.size()];
}

bool isDigitText(std::string_view tail) {
    return !tail.empty() &&
           ((tail[0] >= '0' && tail[0] <= '9') || tail[0] == '-' || tail[0] == '+' || tail[0] == '.');
}

}  // namespace

std::string describeWarning(const gmf::SourcePlace& place, const Warning& warning) {
    std::string out = gmf::describePlace(place, "warning: " + warning.message);
    out += warning.expected + "\n";
    if (!warning.suggestion.empty()) out += warning.suggestion + "\n";
    return out;
}

std::string warningCount(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " warning" : " warnings");
}

void warn(Compiler& c, Warning warning) {
    if (c.partOfList) {
        if (c.warnings && c.warnings->strict) throw PartEnd{};
        c.heldWarnings.push_back(std::move(warning));
        return;
    }
    if (c.warnings) showWarning(c, warning);
}

void showHeldWarnings(Compiler& c, std::vector<Warning>& held) {
    if (c.warnings)
        for (Warning& w : held) {
            if (w.kind == Warning::Kind::Note)
                showNote(c, w.at, w.message);
            else
                warn(c, std::move(w));
        }
    held.clear();
}

void showNote(Compiler& c, std::size_t at, std::string_view note) {
    if (!c.warnings || !c.warnings->show || c.warnings->strict) return;
    if (c.partOfList) {
        Warning held{at, std::string(note), "", ""};
        held.kind = Warning::Kind::Note;
        c.heldWarnings.push_back(std::move(held));
        return;
    }
    const gmf::SourcePlace place = placeOf(c, at);
    c.warnings->show(std::string(place.file) + ":" + std::to_string(place.line) + ":" +
                     std::to_string(place.column) + ": note: " + std::string(note) + "\n");
}

bool isOwnSpelling(std::string_view word, std::string_view keyword) {
    if (word == keyword) return true;
    // ardune writes "*MATERIAL_XP_FALLOFF" and "*MATERIAL_FALLOFF"; the compiler's keywords are a
    // letter short and have always matched them as prefixes.
    return keyword.ends_with("_FALLOF") && word.size() == keyword.size() + 1 && word.back() == 'F';
}

void warnPrefixMatch(Compiler& c, std::string_view word, std::string_view keyword,
                     std::string_view valueRead) {
    if (isOwnSpelling(word, keyword)) return;
    const std::size_t at = offsetOf(c, word);
    // Named as ardune writes it.
    const std::string key = std::string(keyword) + (keyword.ends_with("_FALLOF") ? "F" : "");
    const std::string found(word);
    const std::string_view tail = word.size() > key.size() ? word.substr(key.size()) : "";
    if (isDigitText(tail)) {
        warn(c, {at + key.size(), "the value is joined to the keyword " + key,
                 key + " wants a tab or a blank before its value; found " + found + ", read as " + key +
                     (valueRead.empty() ? std::string() : " with the value " + std::string(valueRead)),
                 ""});
        return;
    }
    warn(c, {at, "unknown keyword " + found + ", read as " + key,
             "the line is read as " + key + ", whose leading characters it begins with",
             "did you mean " + key + "?"});
}

std::string foundText(std::string_view text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    std::string_view line = text.substr(std::min(at, text.size()), end - std::min(at, end));
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (line.empty()) return "nothing";
    if (line.size() > kShownChars) return std::string(line.substr(0, kShownChars)) + "...";
    return std::string(line);
}

std::string_view closeKeyword(std::string_view word, const std::vector<std::string_view>& keywords) {
    // Short words are close to too much; longer ones may take two edits.
    const std::size_t limit = word.size() < 6 ? 1 : 2;
    std::string_view best;
    std::size_t bestDistance = limit + 1;
    for (std::string_view k : keywords) {
        const std::size_t d = editDistance(word, k, limit);
        if (d < bestDistance) {
            bestDistance = d;
            best = k;
        }
    }
    return best;
}

}  // namespace belmire
