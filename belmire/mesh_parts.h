// A long list of a mesh read in parts on the worker pool (readGeoMesh's lists).
#pragma once

#include <cstddef>
#include <cstdint>

#include "belmire/compiler.h"

namespace belmire {

// Reads one entry whole (its lines, all their values) and writes it; false, with the input
// anywhere, where the entry cannot be read whole.
using ReadWholeEntry = bool (*)(Compiler&);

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
// linesPerEntry: the lines of one entry.
std::int32_t readInParts(Compiler& c, ChunkWriter& out, std::int32_t count, std::size_t linesPerEntry,
                         ReadWholeEntry readEntry);

}  // namespace belmire
