#include "belmire/mesh_parts.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "belmire/number_parse.h"
#include "platform/threads/thread_pool.h"

namespace belmire {
namespace {

// The start of the first line at or after offset at that begins as an entry's first line does:
// the indentation, then the first word and white space; npos if none of the next lines does.
std::size_t entryLineNear(std::string_view text, std::size_t at, std::string_view indent,
                          std::string_view word, std::size_t lines) {
    for (std::size_t tried = 0; tried < lines && at < text.size(); ++tried) {
        const void* nl = std::memchr(text.data() + at, '\n', text.size() - at);
        if (!nl) break;
        at = static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) + 1;
        const std::size_t w = at + indent.size();
        if (text.substr(at, indent.size()) == indent && text.substr(w, word.size()) == word &&
            w + word.size() < text.size() && isSpace(text[w + word.size()]))
            return w;
    }
    return std::string_view::npos;
}

std::size_t wordAfter(std::string_view text, std::size_t at) {
    while (at < text.size() && isSpace(text[at])) ++at;
    return at;
}

std::string firstWordAt(std::string_view text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && !isSpace(text[end])) ++end;
    return std::string(text.substr(at, end - at));
}

void warnEntryIndex(Compiler& c, std::size_t at, std::int32_t found, std::int64_t place) {
    const std::string keyword = firstWordAt(c.in.text(), at);
    Warning w{
        at,
        keyword + " has the index " + std::to_string(found) + " at the list's place " + std::to_string(place),
        "a list's entries are read in their order, whatever their index column says: this one is read as "
        "entry " +
            std::to_string(place) +
            ", and so are the later ones by their places (was a line deleted or added above?)",
        ""};
    w.kind = Warning::Kind::EntryIndex;
    warn(c, std::move(w));
}

void warnCorner(Compiler& c, std::size_t at, int corner, std::int32_t value) {
    const Compiler::ListChecks& l = c.list;
    const std::string keyword = firstWordAt(c.in.text(), at);
    const std::string list(l.cornerList);
    Warning w{at,
              "corner " + std::to_string(corner + 1) + " of " + keyword + " is " + std::to_string(value) +
                  ", past the " + std::to_string(l.cornerLimit) + " entries of " + list,
              keyword +
                  (l.cornerLimit == 0 ? " points into " + list + ", which is empty"
                                      : " wants corners from 0 to " + std::to_string(l.cornerLimit - 1) +
                                            " (places in " + list + ")") +
                  "; found " + std::to_string(value) + ", written as it is",
              ""};
    w.kind = Warning::Kind::Corner;
    warn(c, std::move(w));
}

}  // namespace

std::int32_t ListPart::indexColumnAt(std::string_view text, std::size_t at) {
    while (at < text.size() && !isSpace(text[at])) ++at;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    std::int32_t index = 0;
    parseInt(text.substr(at), index);
    return index;
}

void entryMisplaced(Compiler& c, std::size_t from, std::int32_t index) {
    Compiler::ListChecks& l = c.list;
    if (l.misplaced++ > 0) return;
    l.firstMisplacedAt = wordAfter(c.in.text(), from);
    warnEntryIndex(c, l.firstMisplacedAt, index, l.nextIndex);
}

void cornerPast(Compiler& c, std::size_t from, std::int32_t a, std::int32_t b, std::int32_t d) {
    Compiler::ListChecks& l = c.list;
    if (l.cornersPast++ > 0) return;
    l.firstCornerAt = wordAfter(c.in.text(), from);
    const std::int32_t corners[3] = {a, b, d};
    int k = 0;
    while (k < 2 && static_cast<std::uint32_t>(corners[k]) < l.cornerLimit) ++k;
    warnCorner(c, l.firstCornerAt, k, corners[k]);
}

void showListCounts(Compiler& c, std::string_view list) {
    const Compiler::ListChecks& l = c.list;
    auto entries = [](std::int64_t n) {
        return std::to_string(n) + (n == 1 ? " more entry" : " more entries");
    };
    if (l.misplaced > 1)
        showNote(
            c, l.firstMisplacedAt,
            entries(l.misplaced - 1) + " of " + std::string(list) +
                " after this one have an index column other than their place (not warned of one by one)");
    if (l.cornersPast > 1)
        showNote(c, l.firstCornerAt,
                 entries(l.cornersPast - 1) + " of " + std::string(list) +
                     " after this one have a corner past " + std::string(l.cornerList) +
                     " (not warned of one by one)");
}

std::vector<std::unique_ptr<ListPart>> cutIntoParts(Compiler& c, std::int32_t count,
                                                    std::size_t linesPerEntry) {
    constexpr std::int32_t kShortest = 1 << 16, kEntriesPerPart = 1 << 12;
    constexpr std::size_t kSampled = 64;
    if (count < kShortest || c.indentDepth <= 0) return {};
    // Up to four parts for each of the pool's threads, so that a thread done early takes another.
    const std::size_t threads = gmf::ThreadPool::instance().concurrency();
    if (threads < 2) return {};
    const std::size_t partCount =
        std::min<std::size_t>(4 * threads, static_cast<std::size_t>(count / kEntriesPerPart));
    const std::string_view text = c.in.text();
    // The first entry: its indentation (white space alone from its line's start) and first word.
    const std::size_t first = nextWordAt(c);
    const std::size_t lineStart = first == 0 ? 0 : text.rfind('\n', first - 1) + 1;  // npos + 1 is 0
    const std::string_view indent = text.substr(lineStart, first - lineStart);
    for (char ch : indent)
        if (!isSpace(ch)) return {};
    std::size_t wordEnd = first;
    while (wordEnd < text.size() && !isSpace(text[wordEnd])) ++wordEnd;
    const std::string_view word = text.substr(first, wordEnd - first);
    if (word.empty()) return {};
    // The bytes of the first entries, for the length of the list.
    std::size_t sampleEnd = first;
    for (std::size_t line = 0; line < kSampled * linesPerEntry; ++line) {
        const void* nl = std::memchr(text.data() + sampleEnd, '\n', text.size() - sampleEnd);
        if (!nl) return {};
        sampleEnd = static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) + 1;
    }
    const double perEntry = double(sampleEnd - first) / double(kSampled);
    const double likely = perEntry * double(count) * 1.25;
    const std::size_t span =
        likely < double(text.size() - first) ? static_cast<std::size_t>(likely) : text.size() - first;
    // Parts over more than the text twice would be lists whose counts their lines do not meet.
    c.walkedForParts += span;
    if (c.walkedForParts > 2 * text.size()) return {};
    std::vector<std::size_t> begins{first};
    for (std::size_t k = 1; k < partCount; ++k) {
        const std::size_t at =
            entryLineNear(text, first + span * k / partCount, indent, word, 8 * linesPerEntry);
        if (at != std::string_view::npos && at > begins.back() && at < first + span) begins.push_back(at);
    }
    if (begins.size() < 2) return {};
    begins.push_back(first + span);
    std::vector<std::unique_ptr<ListPart>> parts;
    for (std::size_t k = 0; k + 1 < begins.size(); ++k)
        parts.push_back(std::make_unique<ListPart>(c, text.substr(0, begins[k + 1]), begins[k]));
    return parts;
}

std::int32_t keepParts(Compiler& c, ChunkWriter& out, std::vector<std::unique_ptr<ListPart>>& parts,
                       std::int32_t count) {
    std::int64_t covered = 0;
    std::size_t chained = 0;  // the parts that read the list's first entries
    while (chained < parts.size()) {
        const ListPart& p = *parts[chained++];
        covered += p.entries;
        if (!p.reachedEnd) break;
    }
    if (covered > count) return 0;
    if (covered == 0) return 0;
    for (std::size_t k = 0; k < chained; ++k) {
        ListPart& p = *parts[k];
        out.append(std::move(p.w.out));
        // The part checked its index columns against its first entry's: where that one is not
        // the entry's place in the list, all of the part's entries are off (bar any that an
        // edit within the part brings back by chance), and the warning is the list's own, at
        // the part's first entry. One warning of each kind for the whole list.
        Compiler::ListChecks& l = c.list;
        const Compiler::ListChecks& q = p.w.list;
        const bool indexShown = l.misplaced > 0;
        const bool cornerShown = l.cornersPast > 0;
        const bool shifted = p.entries > 0 && q.firstIndex != l.nextIndex;
        if (shifted) {
            if (!indexShown) {
                l.firstMisplacedAt = p.start;
                warnEntryIndex(c, p.start, q.firstIndex, l.nextIndex);
            }
            l.misplaced += p.entries;
        } else {
            if (!indexShown) l.firstMisplacedAt = q.firstMisplacedAt;
            l.misplaced += q.misplaced;
        }
        if (!cornerShown) l.firstCornerAt = q.firstCornerAt;
        l.cornersPast += q.cornersPast;
        l.largestId = std::max(l.largestId, q.largestId);
        l.nextIndex += p.entries;
        std::erase_if(p.w.heldWarnings, [&](const Warning& w) {
            return (w.kind == Warning::Kind::EntryIndex && (indexShown || shifted)) ||
                   (w.kind == Warning::Kind::Corner && cornerShown);
        });
        showHeldWarnings(c, p.w.heldWarnings);
    }
    c.in.seek(parts[chained - 1]->w.in.position());
    ++c.listsReadInParts;
    return static_cast<std::int32_t>(covered);
}

}  // namespace belmire
