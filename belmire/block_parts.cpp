// Runs of a list's blocks (the object list's objects, the top-level materials) read in parts on
// the worker pool.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "belmire/compiler.h"
#include "platform/threads/thread_pool.h"

namespace belmire {
namespace {

// The Ui of a part: a box or a question is not the part's to show, and stops it; the usual
// reading meets the same one again in its order.
class PartUi final : public gmf::Ui {
public:
    std::optional<std::string> chooseFile(const gmf::FileDialog&) override { throw PartEnd{}; }
    void showMessage(std::string_view, std::string_view, gmf::Icon) override { throw PartEnd{}; }
    bool askYesNo(std::string_view, std::string_view) override { throw PartEnd{}; }
    void showMessageAt(const gmf::SourcePlace&, std::string_view, std::string_view, gmf::Icon) override {
        throw PartEnd{};
    }
    bool askYesNoAt(const gmf::SourcePlace&, std::string_view, std::string_view) override { throw PartEnd{}; }
    std::optional<std::string> chooseFolder(std::string_view, std::string_view) override { throw PartEnd{}; }
    void ended(int, std::string_view) override { throw PartEnd{}; }
};

// What a part has done after each of its blocks: where the reading is, and the sizes of its
// output, held warnings, names, parents and top-level materials, so that it can be kept up to
// any of them.
struct PartMark {
    std::size_t position = 0, written = 0, warned = 0, names = 0, parents = 0, materials = 0;
};
PartMark markOf(const Compiler& w) {
    return {w.in.position(),      w.out.position(), w.heldWarnings.size(),
            w.objectNames.size(), w.parents.size(), w.subMaterials.size()};
}

// One part of a list: a compiler of its own over the text up to the next part's start, from the
// part's first block on.
struct BlockPart {
    BlockPart(Compiler& c, gmf::Ui& ui, std::string_view upTo, std::size_t from)
        : w{LineReader(upTo), ChunkWriter(), ui, {}, c.indentDepth, false, c.materialDepth, true},
          start(from),
          materialsBefore(c.subMaterials.size()) {
        w.in.seek(from);
        w.inputName = c.inputName;
        w.warnings = c.warnings;  // held; with strict, a stop
        w.subMaterials = c.subMaterials;
    }
    Compiler w;
    std::size_t start;
    std::size_t materialsBefore;    // the top-level materials known when it began
    std::vector<PartMark> ends;     // after each block read whole
    bool reachedEnd = false;        // the next block would begin where the next part does
    std::atomic<bool> done{false};  // set by its task as it ends, however it ends
};

// Reads the part's blocks, at most most of them, until the next part begins or a block cannot be
// read alone (a question, a box, the part's end within it: its output and what it held are
// dropped, for the usual reading to meet it). A part after one that stopped short is never kept,
// so it stops as soon as it sees one.
void readPart(BlockPart& p, const BlockEntries& entries, std::int32_t most, std::size_t index,
              std::atomic<std::size_t>& firstShort) {
    Compiler& w = p.w;
    for (;;) {
        const std::size_t before = w.in.position();
        w.in.skipWhiteSpace();
        if (w.in.atEnd()) {
            p.reachedEnd = true;
            return;
        }
        w.in.seek(before);
        if (static_cast<std::int32_t>(p.ends.size()) == most ||
            firstShort.load(std::memory_order_relaxed) < index)
            break;
        const PartMark mark = markOf(w);
        try {
            entries.read(w);
        } catch (...) {
            // PartEnd, or anything else that the usual reading meets again in its place.
            w.in.seek(mark.position);
            w.out.truncate(mark.written);
            w.heldWarnings.resize(mark.warned);
            w.objectNames.resize(mark.names);
            w.parents.resize(mark.parents);
            w.subMaterials.resize(mark.materials);
            break;
        }
        p.ends.push_back(markOf(w));
    }
    std::size_t seen = firstShort.load(std::memory_order_relaxed);
    while (index < seen && !firstShort.compare_exchange_weak(seen, index, std::memory_order_relaxed)) {
    }
}

// The start of the first line at or after offset at, within lines lines, that begins a block of
// the list: its indentation, then a word that begins an entry; npos if none does.
std::size_t blockLineNear(std::string_view text, std::size_t at, std::string_view indent, std::size_t lines,
                          const BlockEntries& entries) {
    for (std::size_t tried = 0; tried < lines && at < text.size(); ++tried) {
        const void* nl = std::memchr(text.data() + at, '\n', text.size() - at);
        if (!nl) break;
        at = static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) + 1;
        const std::size_t w = at + indent.size();
        if (w >= text.size() || text[w] != '*' || text.substr(at, indent.size()) != indent) continue;
        std::size_t end = w;
        while (end < text.size() && !isSpace(text[end])) ++end;
        if (end < text.size() && entries.begins(text.substr(w, end - w))) return w;
    }
    return std::string_view::npos;
}

}  // namespace

std::int32_t readBlocksInParts(Compiler& c, std::int32_t remaining, bool& again,
                               const BlockEntries& entries) {
    // Parts of at least this many bytes, up to four for each of the pool's threads.
    constexpr std::size_t kShortestPart = 128u << 10, kLinesTried = 4096, kSampled = 64;
    again = false;
    if (remaining < 2) return 0;
    const std::string_view text = c.in.text();
    const std::size_t first = nextWordAt(c);
    // A text too short for two parts asks for no pool: a small file's run makes no threads.
    if (first >= text.size() || text.size() - first < 2 * kShortestPart) return 0;
    // The first block's indentation: white space alone from its line's start.
    const std::size_t lineStart = first == 0 ? 0 : text.rfind('\n', first - 1) + 1;  // npos + 1 is 0
    const std::string_view indent = text.substr(lineStart, first - lineStart);
    if (indent.empty()) return 0;
    for (char ch : indent)
        if (!isSpace(ch)) return 0;
    // The bytes the rest of the list likely takes: the blocks left times the length of the first
    // ones, and a quarter more; the parts end at a block line there (or at the text's end).
    std::size_t sampleEnd = first, sampled = 0;
    for (std::size_t at = first; sampled < kSampled;) {
        at = blockLineNear(text, at, indent, kLinesTried, entries);
        if (at == std::string_view::npos) break;
        sampleEnd = at;
        ++sampled;
    }
    if (sampled == 0) return 0;
    const double likely = double(sampleEnd - first) / double(sampled) * double(remaining) * 1.25;
    std::size_t listEnd = text.size();
    if (likely < double(text.size() - first)) {
        // A block line there, or the end of the line there: the rest is met by another try.
        listEnd = first + static_cast<std::size_t>(likely);
        const std::size_t near = blockLineNear(text, listEnd, indent, kLinesTried, entries);
        const std::size_t lineEnd = text.find('\n', listEnd);
        listEnd = near != std::string_view::npos      ? near
                  : lineEnd == std::string_view::npos ? text.size()
                                                      : lineEnd;
    }
    const std::size_t rest = listEnd - first;
    if (rest / kShortestPart < 2) return 0;
    const std::size_t threads = gmf::ThreadPool::instance().concurrency();
    if (threads < 2) return 0;
    const std::size_t partCount = std::min<std::size_t>(4 * threads, rest / kShortestPart);
    if (partCount < 2) return 0;
    std::vector<std::size_t> begins{first};
    for (std::size_t k = 1; k < partCount; ++k) {
        const std::size_t at =
            blockLineNear(text, first + rest * k / partCount, indent, kLinesTried, entries);
        if (at != std::string_view::npos && at > begins.back() && at < listEnd) begins.push_back(at);
    }
    if (begins.size() < 2) return 0;
    // Parts read the rest of the list; more than twice the text over all the tries would be
    // blocks that keep stopping them.
    c.walkedForParts += rest;
    if (c.walkedForParts > 2 * text.size()) return 0;
    again = true;
    PartUi ui;
    std::vector<std::unique_ptr<BlockPart>> parts;
    for (std::size_t k = 0; k < begins.size(); ++k) {
        const std::size_t end = k + 1 < begins.size() ? begins[k + 1] : listEnd;
        parts.push_back(std::make_unique<BlockPart>(c, ui, text.substr(0, end), begins[k]));
    }
    std::atomic<std::size_t> firstShort{parts.size()};
    std::atomic<std::size_t> partsRead{0};  // their bytes, for how far the text is done
    std::int32_t kept = 0;
    {
        gmf::TaskGroup group;
        for (std::size_t k = 0; k < parts.size(); ++k) {
            BlockPart* p = parts[k].get();
            group.run([&, p, k] {
                struct Done {
                    std::atomic<bool>& done;
                    ~Done() { done.store(true, std::memory_order_release); }
                } done{p->done};
                readPart(*p, entries, remaining, k, firstShort);
                c.reached(first + (partsRead += p->w.in.position() - p->start));
            });
        }
        // Part after part, as long as each ended exactly where the next begins, the parts read
        // what the usual reading would: their blocks up to the first part that stopped short, and
        // no more than the count, are kept in order, each as soon as it and the ones before it
        // are read, so that its bytes go on to the output and its memory is freed while the
        // later parts are still read.
        for (std::size_t k = 0; k < parts.size(); ++k) {
            group.waitFor(parts[k]->done);
            BlockPart& p = *parts[k];
            const auto take = std::min(static_cast<std::int32_t>(p.ends.size()), remaining - kept);
            if (take > 0) {
                const PartMark& end = p.ends[static_cast<std::size_t>(take) - 1];
                Compiler& w = p.w;
                w.out.truncate(end.written);
                c.out.append(std::move(w.out));
                w.heldWarnings.resize(end.warned);
                showHeldWarnings(c, w.heldWarnings);
                c.objectNames.insert(c.objectNames.end(), w.objectNames.begin(),
                                     w.objectNames.begin() + static_cast<std::ptrdiff_t>(end.names));
                c.parents.insert(c.parents.end(), w.parents.begin(),
                                 w.parents.begin() + static_cast<std::ptrdiff_t>(end.parents));
                c.subMaterials.insert(c.subMaterials.end(),
                                      w.subMaterials.begin() + static_cast<std::ptrdiff_t>(p.materialsBefore),
                                      w.subMaterials.begin() + static_cast<std::ptrdiff_t>(end.materials));
                c.listsReadInParts += w.listsReadInParts;
                c.in.seek(end.position);
                kept += take;
            }
            const bool last =
                take < static_cast<std::int32_t>(p.ends.size()) || !p.reachedEnd || kept == remaining;
            parts[k].reset();
            if (last) {
                // The parts after it are dropped: they stop at their next block.
                std::size_t seen = firstShort.load(std::memory_order_relaxed);
                while (k < seen && !firstShort.compare_exchange_weak(seen, k, std::memory_order_relaxed)) {
                }
                break;
            }
        }
        group.wait();
    }
    c.blocksReadInParts += static_cast<std::size_t>(kept);
    return kept;
}

}  // namespace belmire
