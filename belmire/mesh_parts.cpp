#include "belmire/mesh_parts.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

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

}  // namespace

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
        out.append(std::move(parts[k]->w.out));
        showHeldWarnings(c, parts[k]->w.heldWarnings);
    }
    c.in.seek(parts[chained - 1]->w.in.position());
    ++c.listsReadInParts;
    return static_cast<std::int32_t>(covered);
}

}  // namespace belmire
