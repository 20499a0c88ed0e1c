#include "belmire/mesh_parts.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/thread_pool.h"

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

std::int32_t readInParts(Compiler& c, ChunkWriter& out, std::int32_t count, std::size_t linesPerEntry,
                         ReadWholeEntry readEntry) {
    constexpr std::int32_t kShortest = 1 << 16, kEntriesPerPart = 1 << 12;
    constexpr std::size_t kSampled = 64;
    if (count < kShortest || c.indentDepth <= 0) return 0;
    // Up to four parts for each of the pool's threads, so that a thread done early takes another.
    const std::size_t threads = gmf::ThreadPool::instance().concurrency();
    if (threads < 2) return 0;
    const std::size_t parts =
        std::min<std::size_t>(4 * threads, static_cast<std::size_t>(count / kEntriesPerPart));
    const std::string_view text = c.in.text();
    // The first entry: its indentation (white space alone from its line's start) and first word.
    const std::size_t first = nextWordAt(c);
    const std::size_t lineStart = first == 0 ? 0 : text.rfind('\n', first - 1) + 1;  // npos + 1 is 0
    const std::string_view indent = text.substr(lineStart, first - lineStart);
    for (char ch : indent)
        if (!isSpace(ch)) return 0;
    std::size_t wordEnd = first;
    while (wordEnd < text.size() && !isSpace(text[wordEnd])) ++wordEnd;
    const std::string_view word = text.substr(first, wordEnd - first);
    if (word.empty()) return 0;
    // The bytes of the first entries, for the length of the list.
    std::size_t sampleEnd = first;
    for (std::size_t line = 0; line < kSampled * linesPerEntry; ++line) {
        const void* nl = std::memchr(text.data() + sampleEnd, '\n', text.size() - sampleEnd);
        if (!nl) return 0;
        sampleEnd = static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) + 1;
    }
    const double perEntry = double(sampleEnd - first) / double(kSampled);
    const double likely = perEntry * double(count) * 1.25;
    const std::size_t span =
        likely < double(text.size() - first) ? static_cast<std::size_t>(likely) : text.size() - first;
    // Parts over more than the text twice would be lists whose counts their lines do not meet.
    c.walkedForParts += span;
    if (c.walkedForParts > 2 * text.size()) return 0;
    std::vector<std::size_t> begins{first};
    for (std::size_t k = 1; k < parts; ++k) {
        const std::size_t at = entryLineNear(text, first + span * k / parts, indent, word, 8 * linesPerEntry);
        if (at != std::string_view::npos && at > begins.back() && at < first + span) begins.push_back(at);
    }
    if (begins.size() < 2) return 0;
    begins.push_back(first + span);

    struct Part {
        Part(Compiler& c, std::string_view upTo)
            : w{LineReader(upTo), ChunkWriter(), c.ui, {}, c.indentDepth, false, 0, true} {}
        Compiler w;
        std::int64_t entries = 0;
        bool reachedEnd = false;  // the next entry would begin where the next part does
    };
    const std::size_t used = begins.size() - 1;
    std::vector<std::unique_ptr<Part>> results;
    for (std::size_t k = 0; k < used; ++k) {
        results.push_back(std::make_unique<Part>(c, text.substr(0, begins[k + 1])));
        results[k]->w.in.seek(begins[k]);
        results[k]->w.warnings = c.warnings;  // its warnings held; with strict, a stop
    }
    std::atomic<std::size_t> partsRead{0};  // their bytes, for how far the text is done
    auto readPart = [&](std::size_t k) {
        Part& p = *results[k];
        LineReader& in = p.w.in;
        for (;;) {
            const std::size_t before = in.position();
            in.skipWhiteSpace();
            const bool atEnd = in.atEnd();
            in.seek(before);
            if (atEnd) {
                p.reachedEnd = true;
                return;
            }
            const std::size_t written = p.w.out.position();
            const std::size_t warned = p.w.heldWarnings.size();
            bool whole = false;
            try {
                whole = readEntry(p.w);
            } catch (const PartEnd&) {
            }
            if (!whole) {
                in.seek(before);
                p.w.out.truncate(written);
                p.w.heldWarnings.resize(warned);  // the usual reading meets the entry again
                return;
            }
            if (++p.entries > count) return;
        }
    };
    gmf::TaskGroup group;
    for (std::size_t k = 0; k < used; ++k) {
        group.run([&, k] {
            readPart(k);
            c.reached(begins[0] + (partsRead += results[k]->w.in.position() - begins[k]));
        });
    }
    group.wait();

    std::int64_t covered = 0;
    std::size_t chained = 0;  // the parts that read the list's first entries
    while (chained < used) {
        const Part& p = *results[chained++];
        covered += p.entries;
        if (!p.reachedEnd) break;
    }
    if (covered > count) return 0;
    if (covered == 0) return 0;
    for (std::size_t k = 0; k < chained; ++k) {
        out.append(std::move(results[k]->w.out));
        showHeldWarnings(c, results[k]->w.heldWarnings);
    }
    c.in.seek(results[chained - 1]->w.in.position());
    ++c.listsReadInParts;
    return static_cast<std::int32_t>(covered);
}

}  // namespace belmire
