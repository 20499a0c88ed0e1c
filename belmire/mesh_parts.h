// A long list of a mesh read in parts on the worker pool (readGeoMesh's lists).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "belmire/compiler.h"
#include "platform/threads/thread_pool.h"

namespace belmire {

// One part of a list: a compiler of its own over the text up to the next part's start (it shows
// no box and stops with PartEnd there), from the part's start on.
struct ListPart {
    ListPart(Compiler& c, std::string_view upTo, std::size_t from)
        : w{LineReader(upTo), ChunkWriter(), c.ui, {}, c.indentDepth, false, 0, true}, start(from) {
        w.in.seek(from);
        w.warnings = c.warnings;  // its warnings held; with strict, a stop
        // Its entries' index columns are checked from its first entry's on; where that one
        // stands in the list is known once the parts before it are counted.
        w.list.cornerLimit = c.list.cornerLimit;
        w.list.cornerList = c.list.cornerList;
        w.list.firstIndex = w.list.nextIndex = indexColumnAt(w.in.text(), from);
    }
    // The index column of the entry line whose first word starts at offset at (0 without one:
    // the part's first entry then does not read whole).
    static std::int32_t indexColumnAt(std::string_view text, std::size_t at);
    Compiler w;
    std::size_t start;
    std::int64_t entries = 0;
    bool reachedEnd = false;  // the next entry would begin where the next part does
};

// The parts of a list of count entries of linesPerEntry lines each that begins at the reading
// position; none when it is too short for parts or its lines do not have the shape.
std::vector<std::unique_ptr<ListPart>> cutIntoParts(Compiler& c, std::int32_t count,
                                                    std::size_t linesPerEntry);

// The parts' entries up to the first part that stopped short, appended to out, the reading left
// after them; their count (0, and nothing kept, when they found more than count or none).
std::int32_t keepParts(Compiler& c, ChunkWriter& out, std::vector<std::unique_ptr<ListPart>>& parts,
                       std::int32_t count);

// The checks of a list's entries (Compiler::ListChecks) that find one that does not fit, off the
// path of the entries that do: from is where the entry's line was scanned from. The first entry
// of each kind in a list is warned of, the others are counted.
[[gnu::cold]] void entryMisplaced(Compiler& c, std::size_t from, std::int32_t index);
[[gnu::cold]] void cornerPast(Compiler& c, std::size_t from, std::int32_t a, std::int32_t b, std::int32_t d);
// At a list's end: a note of the entries of each kind that were counted and not warned of.
void showListCounts(Compiler& c, std::string_view list);

// Lists of many entries, as ardune writes them, are read in parts on several threads. The parts
// split the bytes the list is likely to take (its count times the length of its first entries,
// and a quarter more); each begins at a line that starts as the list's first entry line does and
// reads whole entries up to the next part. A part stops at the first entry it cannot read whole,
// which is the list's end or a line the usual reading has to meet. Reading entries is the same
// from any place it starts, so part after part, as long as each ended exactly where the next
// begins, they read what reading the list entry after entry would: their entries up to the first
// part that stopped short are that reading's first entries, the same bytes. Those are written and
// their count returned, the reading left after them; the caller reads the rest, if any, the usual
// way. None (0) when the list is too short for parts or its lines do not have that shape; and
// where the parts found more entries than the count, the usual reading has that to say.
// readEntry(w) reads one entry whole (its lines, all their values) and writes it; false where it
// cannot.
template <class ReadEntry>
std::int32_t readInParts(Compiler& c, ChunkWriter& out, std::int32_t count, std::size_t linesPerEntry,
                         ReadEntry readEntry) {
    std::vector<std::unique_ptr<ListPart>> parts = cutIntoParts(c, count, linesPerEntry);
    if (parts.empty()) return 0;
    auto readPart = [&](ListPart& p) {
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
            const Compiler::ListChecks checked = p.w.list;
            bool whole = false;
            try {
                whole = readEntry(p.w);
            } catch (const PartEnd&) {
            }
            if (!whole) {
                in.seek(before);
                p.w.out.truncate(written);
                p.w.heldWarnings.resize(warned);  // the usual reading meets the entry again
                p.w.list = checked;
                return;
            }
            if (++p.entries > count) return;
        }
    };
    std::atomic<std::size_t> partsRead{0};  // their bytes, for how far the text is done
    const std::size_t first = parts[0]->start;
    gmf::TaskGroup group;
    for (const std::unique_ptr<ListPart>& part : parts) {
        ListPart* p = part.get();
        group.run([&, p] {
            readPart(*p);
            c.reached(first + (partsRead += p->w.in.position() - p->start));
        });
    }
    group.wait();
    return keepParts(c, out, parts, count);
}

}  // namespace belmire
