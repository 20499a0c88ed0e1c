#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "belmire/compiler.h"
#include "belmire/mesh_parts.h"
#include "platform/threads/thread_pool.h"

namespace belmire {
namespace {

constexpr std::string_view kCaption = "readGeoMesh";

// The entries a kind of list wrote, and where its first keyword stood.
struct ListWritten {
    std::string_view keyword;
    int rank = 0;  // its place in the binary among the lists that share its output
    std::int64_t entries = 0;
    std::size_t at = std::string_view::npos;
};

// What the mesh holds while its block is read.
struct Mesh {
    explicit Mesh(Compiler& compiler) : c(compiler) {}

    Compiler& c;
    std::int32_t faceCount = 0;
    std::int32_t tvertCount = 0;  // from the count lines, 0 until their line is read
    std::int32_t cvertCount = 0;
    std::int32_t tfaceCount = 0;
    std::int32_t backfaceCull = 0;
    std::int32_t materialRef = 0;
    std::uint32_t largestId = 0;  // the face lists' largest material id, as unsigned
    // The header fields written as 0 and patched when their line comes.
    std::size_t tvertCountAt = 0;
    std::size_t cvertCountAt = 0;
    std::size_t materialRefAt = 0;
    // Bytes held until the closing brace, in the binary's encodings: they go out after the texture
    // faces, in this order.
    ChunkWriter channels;
    std::int32_t channelCount = 0;
    ChunkWriter colours;
    ChunkWriter normals;
    // What each list wrote, for the checks at the closing brace.
    ListWritten vertices{"*MESH_VERTEX_LIST", 0}, faces{"*MESH_FACE_LIST", 1}, tverts{"*MESH_TVERTLIST", 2},
        tfaces{"*MESH_TFACELIST", 3}, cverts{"*MESH_CVERTLIST", 0}, cfaces{"*MESH_CFACELIST", 1},
        normalEntries{"*MESH_NORMALS", 0};
    // The lists written straight to the output go there in text order, which must be the
    // binary's: the last one that wrote entries, as its place in that order (the colour data
    // likewise, in their buffer).
    const ListWritten* lastDirect = nullptr;
    const ListWritten* lastColour = nullptr;

    std::size_t outputSize() const {
        return c.out.position() + channels.position() + colours.position() + normals.position();
    }
};

// Whether a list pattern reads the entry's index column ("%i" before the N values), which the
// scan passes over anyway: the check of the index then costs a compare.
template <gmf::FixedString Pattern, std::size_t N>
constexpr bool kIndexed = compiled::targetCount<Pattern>() == N + 1;

// The checks of an entry that was read (Compiler::ListChecks), from where its line's scan
// began: the index column against the entry's place, and in a list of corners (integers) the
// first three values against the list they point into; a face's material id is kept for the
// check at the mesh's end. Each takes a compare or two on the way; what does not fit goes to
// the cold functions of mesh_parts.cpp.
template <class T, std::size_t N>
inline void checkEntry(Compiler& c, std::size_t from, const std::int32_t* index, const T (&v)[N],
                       bool whole) {
    Compiler::ListChecks& l = c.list;
    if (index && *index != l.nextIndex) [[unlikely]]
        entryMisplaced(c, from, *index);
    ++l.nextIndex;
    if constexpr (std::is_same_v<T, std::int32_t>) {
        if (!whole) return;
        const std::uint32_t limit = l.cornerLimit;
        const auto a = static_cast<std::uint32_t>(v[0]), b = static_cast<std::uint32_t>(v[1]),
                   d = static_cast<std::uint32_t>(v[2]);
        if ((a >= limit) | (b >= limit) | (d >= limit)) [[unlikely]]
            cornerPast(c, from, v[0], v[1], v[2]);
        if constexpr (N == 4) l.largestId = std::max(l.largestId, static_cast<std::uint32_t>(v[3]));
    }
}

// The scan of one entry line: its index column (when the pattern reads it) and its N values.
// Returns the targets assigned, the index among them.
template <gmf::FixedString Pattern, class T, std::size_t N>
inline int scanEntry(Compiler& c, std::int32_t& index, T (&v)[N]) {
    if constexpr (kIndexed<Pattern, N>) {
        if constexpr (N == 3)
            return scan<Pattern>(c, &index, &v[0], &v[1], &v[2]);
        else
            return scan<Pattern>(c, &index, &v[0], &v[1], &v[2], &v[3]);
    } else {
        (void)index;
        if constexpr (N == 3)
            return scan<Pattern>(c, &v[0], &v[1], &v[2]);
        else
            return scan<Pattern>(c, &v[0], &v[1], &v[2], &v[3]);
    }
}

// Reads one list line with Pattern (after the indentation skip when indent is set) and writes its
// N values. Returns whether the pattern read anything: a line it does not fit (the list's closing
// brace among them) is left unread, and the pattern then meets it again on every later line.
template <gmf::FixedString Pattern, class T, std::size_t N, class Out>
bool readEntryLine(Compiler& c, Out& out, bool indent) {
    if (indent && c.indentDepth > 0) c.in.skipWhiteSpace();  // skipIndent, in line
    const std::string_view text = c.in.text();
    std::size_t start = c.in.position();
    while (start < text.size() && isSpace(text[start])) ++start;
    T v[N] = {};
    std::int32_t index = 0;
    const std::size_t before = c.in.position();
    constexpr bool kIndex = kIndexed<Pattern, N>;
    const int targets = scanEntry<Pattern>(c, index, v);
    const int assigned = kIndex && targets > 0 ? targets - 1 : targets;
    unsigned char bytes[4 * N];
    for (std::size_t k = 0; k < N; ++k) gmf::storeU32(bytes + 4 * k, std::bit_cast<std::uint32_t>(v[k]));
    out.writeBytes(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
    const bool read = c.in.position() > start;
    // An entry that began and stopped short keeps zeros for the values it lacks.
    if (assigned != static_cast<int>(N) && read) [[unlikely]]
        warnShortLine(c, start, c.in.position(), assigned, static_cast<int>(N),
                      std::is_same_v<T, float> ? 'f' : 'i');
    if constexpr (kIndex) {
        // The index column is checked where the scan got past it.
        if (read) checkEntry(c, before, targets > 0 ? &index : nullptr, v, assigned == static_cast<int>(N));
    }
    return read;
}

// The whole of one entry line, for a part of a list read on a helper thread: false unless the
// pattern assigned all N values (a line the usual reading would stop at).
template <gmf::FixedString Pattern, class T, std::size_t N>
bool readWholeEntry(Compiler& c, bool indent) {
    if (indent && c.indentDepth > 0) c.in.skipWhiteSpace();  // skipIndent, in line
    const std::size_t before = c.in.position();
    T v[N] = {};
    std::int32_t index;
    if (scanEntry<Pattern>(c, index, v) != static_cast<int>(N + kIndexed<Pattern, N>)) return false;
    if constexpr (kIndexed<Pattern, N>) checkEntry(c, before, &index, v, true);
    unsigned char bytes[4 * N];
    for (std::size_t k = 0; k < N; ++k) gmf::storeU32(bytes + 4 * k, std::bit_cast<std::uint32_t>(v[k]));
    c.out.writeBytes(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
    return true;
}

// Once a line is missing from a list (the pattern met the closing brace, or a line it does not
// fit, and read nothing), the pattern meets that same line for every entry after it: the
// missing entries, the first of which has been written already, are written as zeros at once.
// A list that ends early at its brace has lost lines, and that is asked about first; a line
// that does not fit fails at the brace check after. A count far beyond the lines given would
// make the output out of nothing, so the filling stops once the output would pass 16 bytes per
// character of input plus 1 MiB, far more than any text yields.
template <class Out>
void fillMissingEntries(Mesh& m, Out& out, std::string_view list, std::string_view countKeyword,
                        std::int32_t count, std::int32_t found, std::size_t entryBytes) {
    const std::size_t at = nextWordAt(m.c);
    const std::string_view text = m.c.in.text();
    if (at < text.size() && text[at] == '}') {
        m.c.note = countNote(countKeyword, count, found, "entries");
        confirmOrAbort(m.c, at,
                       "readGeoMesh(): " + std::string(list) + " holds " + std::to_string(found) +
                           " of its " + std::to_string(count) + " entries! Ignore and continue?",
                       "Yes: write the missing entries as zeros; No: stop, and leave the output as it was");
    }
    const std::int64_t missing = std::int64_t(count) - found;
    const std::uint64_t textSize = text.size();
    const std::uint64_t limit = 16 * textSize + (std::uint64_t(1) << 20);
    const std::uint64_t bytes = static_cast<std::uint64_t>(missing - 1) * entryBytes;
    if (m.outputSize() + bytes > limit) {
        m.c.note = countNote(countKeyword, count, found, "entries");
        abortCompilationAt(m.c, at,
                           "readGeoMesh(): " + std::string(list) + " lacks " + std::to_string(missing) +
                               " of its entries, too many to fill in!\n",
                           kErrorCaption);
    }
    out.writeZeros(static_cast<std::size_t>(bytes));
}

// The closing brace of a list that has read its count of entries. Where more entries follow,
// the message says how many the list holds, besides the missing brace.
template <class ReadEntry>
void closeList(Mesh& m, std::string_view list, std::string_view countKeyword, std::int32_t count,
               ReadEntry readEntry) {
    Compiler& c = m.c;
    const std::size_t at = nextWordAt(c);
    const std::string_view text = c.in.text();
    if (at < text.size() && text[at] != '}') {
        // The entries are counted by a compiler of their own, over a copy of the reading position.
        Compiler w{LineReader(text), ChunkWriter(), c.ui, {}, c.indentDepth, false, 0, true};
        w.in.seek(c.in.position());
        std::int64_t more = 0;
        try {
            while (readEntry(w)) ++more;
        } catch (const PartEnd&) {
        }
        if (more > 0) {
            --c.indentDepth;
            std::string_view word = readKeyword(c, "}");
            c.in.skipWhiteSpace();
            const std::int64_t own = count > 0 ? count : 0;
            c.note = countNote(countKeyword, count, own + more, "entries");
            abortCompilationAt(
                c, at,
                "readGeoMesh(): " + std::string(list) + " holds " + std::to_string(own + more) +
                    " entries, more than its " + std::to_string(own) +
                    "!\ncloseBracket(): Expected closing bracket, found " + std::string(word) + " instead!\n",
                kCaption);
        }
    }
    closeBracket(c, kCaption);
}

// A list block of count one-line entries of N values each; none when count is 0 or negative.
// Returns the entries written. The corners of an integer list's entries point into cornerList,
// of cornerCount entries.
template <gmf::FixedString Pattern, class T, std::size_t N, class Out>
std::int64_t readListBlock(Mesh& m, Out& out, std::int32_t count, std::string_view list,
                           std::string_view countKeyword, std::int32_t cornerCount = 0,
                           std::string_view cornerList = {}) {
    openBracket(m.c);
    m.c.list = {};
    m.c.list.cornerLimit = static_cast<std::uint32_t>(cornerCount > 0 ? cornerCount : 0);
    m.c.list.cornerList = cornerList;
    auto readWhole = [](Compiler& w) { return readWholeEntry<Pattern, T, N>(w, true); };
    for (std::int32_t i = readInParts(m.c, out, count, 1, readWhole); i < count; ++i) {
        m.c.reachedEntry(i);
        if (!readEntryLine<Pattern, T, N>(m.c, out, true)) {
            fillMissingEntries(m, out, list, countKeyword, count, i, N * 4);
            break;
        }
    }
    showListCounts(m.c, list);
    if constexpr (N == 4) m.largestId = std::max(m.largestId, m.c.list.largestId);
    m.c.list = {};
    closeList(m, list, countKeyword, count, readWhole);
    return count > 0 ? count : 0;
}

// One face normal line and three vertex normal lines per face, 48 bytes; the labels on the lines
// are skipped, the binary stores none. A face normal's index column is the face's place; a vertex
// normal's is the vertex it belongs to, which the binary does not store.
constexpr gmf::FixedString kFaceNormal = "*%*s\t%i\t%f\t%f\t%f\n";
constexpr gmf::FixedString kVertexNormal = "\t*%*s\t%*i\t%f\t%f\t%f\n";
bool readWholeNormal(Compiler& w) {
    if (!readWholeEntry<kFaceNormal, float, 3>(w, true)) return false;
    for (int k = 0; k < 3; ++k)
        if (!readWholeEntry<kVertexNormal, float, 3>(w, false)) return false;
    return true;
}

std::int64_t readNormals(Mesh& m) {
    openBracket(m.c);
    m.c.list = {};
    // A closure, not the function's address: each part's loop then calls it directly.
    auto readWhole = [](Compiler& w) { return readWholeNormal(w); };
    for (std::int32_t i = readInParts(m.c, m.normals, m.faceCount, 4, readWhole); i < m.faceCount; ++i) {
        m.c.reachedEntry(i);
        bool read = readEntryLine<kFaceNormal, float, 3>(m.c, m.normals, true);
        for (int k = 0; k < 3; ++k)
            read = readEntryLine<kVertexNormal, float, 3>(m.c, m.normals, false) && read;
        if (!read) {
            fillMissingEntries(m, m.normals, "*MESH_NORMALS", "*MESH_NUMFACES", m.faceCount, i, 48);
            break;
        }
    }
    showListCounts(m.c, "*MESH_NORMALS");
    m.c.list = {};
    closeList(m, "*MESH_NORMALS", "*MESH_NUMFACES", m.faceCount, readWhole);
    return m.faceCount > 0 ? m.faceCount : 0;
}

// A count or value line after its keyword.
std::int32_t readValue(Compiler& c) {
    std::int32_t value = 0;
    const ScanTarget target(&value);
    scanChecked(c, "\t%i\n", &target, 1, c.wordAt, true);
    return value;
}

// A "*MESH_MAPPINGCHANNEL" block, appended to the channel records: channel number, t, 0, f, 0,
// 0, t, f, the t texture vertices and the f texture faces.
void readMappingChannel(Mesh& m) {
    Compiler& c = m.c;
    ChunkWriter& record = m.channels;
    std::int32_t channel = readValue(c);
    openBracket(c);
    std::int32_t tvertCount = readInt(c, "*MESH_NUMTVERTEX");
    record.writeInt32(channel);
    record.writeInt32(tvertCount);
    record.writeInt32(0);
    const std::size_t tfaceCountAt = record.position();
    record.writeInt32(0);
    record.writeInt32(0);
    record.writeInt32(0);
    record.writeInt32(tvertCount);
    const std::size_t tfaceCountAgainAt = record.position();
    record.writeInt32(0);
    readNothing(c, "*MESH_TVERTLIST");
    readListBlock<"*MESH_TVERT\t%i\t%f\t%f\t%f\n", float, 3>(m, record, tvertCount, "*MESH_TVERTLIST",
                                                             "*MESH_NUMTVERTEX");
    // ardune writes this count as "*MESH_NUMTFACES", the keyword of the mesh's own texture faces;
    // both spellings mean the same here.
    const bool ardunesSpelling = matchesPrefix(peekWord(c), "*MESH_NUMTFACES");
    std::int32_t tfaceCount = readInt(c, ardunesSpelling ? "*MESH_NUMTFACES" : "*MESH_NUMTVFACES");
    record.patch(tfaceCountAt, static_cast<std::uint32_t>(tfaceCount));
    record.patch(tfaceCountAgainAt, static_cast<std::uint32_t>(tfaceCount));
    readNothing(c, "*MESH_TFACELIST");
    readListBlock<"*MESH_TFACE\t%i\t%i\t%i\t%i\n", std::int32_t, 3>(
        m, record, tfaceCount, "*MESH_TFACELIST", "*MESH_NUMTFACES", tvertCount, "*MESH_TVERTLIST");
    closeBracket(c, kCaption);
    ++m.channelCount;
}

// A list about to be read at its keyword: one that writes entries to an output where a kind
// that goes after it has written already is asked about. Then it is read, and counted.
template <class Read>
void readList(Mesh& m, ListWritten& kind, const ListWritten*& last, std::int32_t count, Read read) {
    const std::size_t at = m.c.wordAt;
    if (kind.at == std::string_view::npos) kind.at = at;
    if (count > 0 && last && last->rank > kind.rank) {
        confirmOrAbort(m.c, at,
                       "readGeoMesh(): " + std::string(kind.keyword) + " comes after " +
                           std::string(last->keyword) +
                           ", but its entries go before those! Ignore and continue?");
    }
    kind.entries += read();
    if (count > 0) last = &kind;
}

// At the mesh's closing brace: a list that does not hold what the header's counts make ardune
// read would give a chunk that cannot be read back.
void checkEntries(Mesh& m, const ListWritten& kind, std::int64_t needed, const std::string& why,
                  std::size_t closeAt) {
    if (kind.entries == needed) return;
    const std::string list(kind.keyword);
    if (kind.at == std::string_view::npos) {
        confirmOrAbort(m.c, closeAt,
                       "readGeoMesh(): " + list + " is missing, but the mesh needs " +
                           std::to_string(needed) + " entries (" + why + ")! Ignore and continue?");
    } else {
        confirmOrAbort(m.c, kind.at,
                       "readGeoMesh(): " + list + " holds " + std::to_string(kind.entries) +
                           " entries, but the mesh needs " + std::to_string(needed) + " (" + why +
                           ")! Ignore and continue?");
    }
}

void checkMesh(Mesh& m, std::int32_t vertexCount, std::size_t closeAt) {
    auto atLeast0 = [](std::int32_t n) { return std::int64_t(n > 0 ? n : 0); };
    const std::int64_t faces = atLeast0(m.faceCount);
    auto count = [](std::string_view keyword, std::int32_t n) {
        return std::string(keyword) + " " + std::to_string(n);
    };
    checkEntries(m, m.vertices, atLeast0(vertexCount), count("*MESH_NUMVERTEX", vertexCount), closeAt);
    checkEntries(m, m.faces, faces, count("*MESH_NUMFACES", m.faceCount), closeAt);
    const bool textured = m.tvertCount > 0, coloured = m.cvertCount > 0;
    checkEntries(m, m.tverts, atLeast0(m.tvertCount), count("*MESH_NUMTVERTEX", m.tvertCount), closeAt);
    checkEntries(m, m.tfaces, textured ? faces : 0,
                 textured ? "one per face" : "none without texture vertices", closeAt);
    checkEntries(m, m.cverts, atLeast0(m.cvertCount), count("*MESH_NUMCVERTEX", m.cvertCount), closeAt);
    checkEntries(m, m.cfaces, coloured ? faces : 0,
                 coloured ? "one per face" : "none without colour vertices", closeAt);
    checkEntries(m, m.normalEntries, faces, "one per face", closeAt);
}

// A *MATERIAL_REF value: a place in the top-level material list, or 0 in a model without one;
// a negative one names no material, as no mistake makes it.
void checkMaterialRef(Compiler& c, std::size_t at, std::int32_t ref) {
    const auto materials = static_cast<std::int64_t>(c.subMaterials.size());
    if (ref < 0 || (materials == 0 ? ref == 0 : ref < materials)) return;
    const std::string found = std::to_string(ref);
    if (materials == 0) {
        warn(c, {at, "*MATERIAL_REF " + found + " names a material, but the model has none",
                 "*MATERIAL_REF wants 0 in a model whose *MATERIAL_COUNT is 0; found " + found +
                     ", written as it is",
                 ""});
        return;
    }
    warn(c, {at,
             "*MATERIAL_REF " + found + " is past the model's " + std::to_string(materials) +
                 (materials == 1 ? " material" : " materials"),
             "*MATERIAL_REF wants a place in the top-level *MATERIAL_LIST, from 0 to " +
                 std::to_string(materials - 1) + "; found " + found + ", written as it is",
             ""});
}

// At the mesh's end, once its *MATERIAL_REF is known: a face's material id picks one of the
// sub-materials of the mesh's material, where it has any. The first face whose id is past them
// is warned of, the others are counted; the face list is read again for them only when the
// largest id (kept as the entries were read) shows that there is one.
void checkMaterialIds(Mesh& m) {
    Compiler& c = m.c;
    const std::int32_t ref = m.materialRef;
    if (ref < 0 || static_cast<std::size_t>(ref) >= c.subMaterials.size()) return;
    const std::int32_t subs = c.subMaterials[static_cast<std::size_t>(ref)];
    if (subs <= 0 || m.largestId < static_cast<std::uint32_t>(subs) || m.faces.at == std::string_view::npos)
        return;
    const std::string_view text = c.in.text();
    Compiler w{LineReader(text), ChunkWriter(), c.ui, {}, c.indentDepth, false, 0, true};
    w.in.seek(m.faces.at);
    w.in.readWord();
    w.in.skipWhiteSpace();
    if (w.in.peek() != '{') return;
    w.in.advance();
    std::size_t firstAt = std::string_view::npos;
    std::int32_t firstId = 0;
    std::int64_t past = 0;
    try {
        for (;;) {
            w.in.skipWhiteSpace();
            const std::size_t at = w.in.position();
            std::int32_t id = 0;
            if (scan<"*MESH_FACE\t%*i\tA:%*i\tB:%*i\tC:%*i\t%*s\t%i">(w, &id) != 1) break;
            if (static_cast<std::uint32_t>(id) < static_cast<std::uint32_t>(subs)) continue;
            if (past++ == 0) {
                firstAt = at;
                firstId = id;
            }
        }
    } catch (const PartEnd&) {
    }
    if (past == 0) return;
    const std::string found = std::to_string(firstId);
    warn(c, {firstAt,
             "*MESH_MTLID " + found + " is past the " + std::to_string(subs) + " sub-materials of material " +
                 std::to_string(ref),
             "*MESH_MTLID wants a place in the *MATERIAL_LIST of the mesh's material (*MATERIAL_REF " +
                 std::to_string(ref) + "), from 0 to " + std::to_string(subs - 1) + "; found " + found +
                 ", written as it is",
             ""});
    if (past > 1)
        showNote(c, firstAt,
                 std::to_string(past - 1) + (past == 2 ? " more face" : " more faces") +
                     " of *MESH_FACE_LIST after this one have a material id past the sub-materials (not "
                     "warned of one by one)");
}

}  // namespace

void readGeoMesh(Compiler& c) {
    ChunkStart chunk = c.out.beginChunk(gmf::ChunkType::MESH);
    readNothing(c, "*MESH");
    openBracket(c);
    c.out.writeInt32(readInt(c, "*TIMEVALUE"));
    const std::int32_t vertexCount = readInt(c, "*MESH_NUMVERTEX");
    c.out.writeInt32(vertexCount);
    Mesh m(c);
    m.faceCount = readInt(c, "*MESH_NUMFACES");
    c.out.writeInt32(m.faceCount);
    // A field whose line never comes keeps its 0.
    m.tvertCountAt = c.out.position();
    c.out.writeInt32(0);
    m.cvertCountAt = c.out.position();
    c.out.writeInt32(0);
    m.materialRefAt = c.out.position();
    c.out.writeInt32(0);

    // The vertices, faces, texture vertices and texture faces are written as they come; the
    // rest is held for the closing brace.
    for (;;) {
        std::string_view word = readKeyword(c, "a mesh keyword or \"}\"");
        c.in.skipWhiteSpace();
        if (matchesPrefix(word, "*MESH_VERTEX_LIST")) {
            warnPrefixMatch(c, word, "*MESH_VERTEX_LIST", "");
            readList(m, m.vertices, m.lastDirect, vertexCount, [&] {
                return readListBlock<"*%*s\t%i\t%f\t%f\t%f\n", float, 3>(
                    m, c.out, vertexCount, "*MESH_VERTEX_LIST", "*MESH_NUMVERTEX");
            });
        } else if (matchesPrefix(word, "*MESH_FACE_LIST")) {
            warnPrefixMatch(c, word, "*MESH_FACE_LIST", "");
            readList(m, m.faces, m.lastDirect, m.faceCount, [&] {
                return readListBlock<"*MESH_FACE\t%i\tA:%i\tB:%i\tC:%i\t%*s\t%i", std::int32_t, 4>(
                    m, c.out, m.faceCount, "*MESH_FACE_LIST", "*MESH_NUMFACES", vertexCount,
                    "*MESH_VERTEX_LIST");
            });
        } else if (word == "*MESH_NUMTVERTEX") {
            m.tvertCount = readValue(c);
            c.out.patch(m.tvertCountAt, static_cast<std::uint32_t>(m.tvertCount));
        } else if (word == "*MESH_NUMCVERTEX") {
            m.cvertCount = readValue(c);
            c.out.patch(m.cvertCountAt, static_cast<std::uint32_t>(m.cvertCount));
        } else if (word == "*MESH_NUMTVFACES") {
            m.tfaceCount = readValue(c);
        } else if (word == "*MESH_NUMCVFACES") {
            readValue(c);  // the colour faces are always one per face
        } else if (word == "*MESH_NUMTFACES") {
            m.tfaceCount = readValue(c);
        } else if (word == "*MESH_TVERTLIST") {
            readList(m, m.tverts, m.lastDirect, m.tvertCount, [&] {
                return readListBlock<"*%*s\t%i\t%f\t%f\t%f\n", float, 3>(
                    m, c.out, m.tvertCount, "*MESH_TVERTLIST", "*MESH_NUMTVERTEX");
            });
        } else if (word == "*MESH_CVERTLIST") {
            readList(m, m.cverts, m.lastColour, m.cvertCount, [&] {
                return readListBlock<"*%*s\t%i\t%f\t%f\t%f\n", float, 3>(
                    m, m.colours, m.cvertCount, "*MESH_CVERTLIST", "*MESH_NUMCVERTEX");
            });
        } else if (word == "*MESH_TFACELIST") {
            readList(m, m.tfaces, m.lastDirect, m.tfaceCount, [&] {
                return readListBlock<"*%*s\t%i\t%i\t%i\t%i\n", std::int32_t, 3>(
                    m, c.out, m.tfaceCount, "*MESH_TFACELIST", "*MESH_NUMTFACES", m.tvertCount,
                    "*MESH_TVERTLIST");
            });
        } else if (word == "*MESH_CFACELIST") {
            readList(m, m.cfaces, m.lastColour, m.faceCount, [&] {
                return readListBlock<"*%*s\t%i\t%i\t%i\t%i\n", std::int32_t, 3>(
                    m, m.colours, m.faceCount, "*MESH_CFACELIST", "*MESH_NUMFACES", m.cvertCount,
                    "*MESH_CVERTLIST");
            });
        } else if (word == "*MESH_NORMALS") {
            const ListWritten* none = nullptr;
            readList(m, m.normalEntries, none, m.faceCount, [&] { return readNormals(m); });
        } else if (matchesPrefix(word, "*BACKFACE_CULL")) {
            warnPrefixMatch(c, word, "*BACKFACE_CULL", "");
            m.backfaceCull = readValue(c);
        } else if (matchesPrefix(word, "*MATERIAL_REF")) {
            warnPrefixMatch(c, word, "*MATERIAL_REF", "");
            const std::size_t valueAt = nextWordAt(c);
            m.materialRef = readValue(c);
            c.out.patch(m.materialRefAt, static_cast<std::uint32_t>(m.materialRef));
            checkMaterialRef(c, valueAt, m.materialRef);
        } else if (matchesPrefix(word, "*MESH_MAPPINGCHANNEL", 13)) {
            warnPrefixMatch(c, word, "*MESH_MAPPINGCHANNEL", "");
            readMappingChannel(m);
        } else if (word[0] == '}') {
            --c.indentDepth;  // the mesh's block, opened above
            checkMesh(m, vertexCount, offsetOf(c, word));
            checkMaterialIds(m);
            break;
        } else {
            confirmOrAbort(c, offsetOf(c, word),
                           "Unknown mesh parameter " + std::string(word) + "! Ignore and continue?");
        }
    }

    if (m.channelCount == 0) {
        c.out.writeInt32(0);
    } else {
        c.out.writeInt32(1);
        c.out.writeInt32(m.channelCount);
        c.out.append(std::move(m.channels));
    }
    c.out.append(std::move(m.colours));
    c.out.append(std::move(m.normals));
    c.out.writeInt32(m.backfaceCull);
    // The mesh's own "}" ended the loop; this one closes the geometry object.
    closeBracket(c, kCaption);
    c.out.endChunk(chunk);
}

}  // namespace belmire
