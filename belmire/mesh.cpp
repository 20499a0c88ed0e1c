#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "belmire/compiler.h"
#include "platform/thread_pool.h"

namespace belmire {
namespace {

constexpr std::string_view kErrorCaption = "An error has occured!";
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

// Reads one list line with Pattern (after the indentation skip when indent is set) and writes its
// N values. Returns whether the pattern read anything: a line it does not fit (the list's closing
// brace among them) is left unread, and the pattern then meets it again on every later line.
template <ScanPattern Pattern, class T, std::size_t N, class Out>
bool readEntryLine(Compiler& c, Out& out, bool indent) {
    if (indent) skipIndent(c);
    std::string_view rest = c.in.rest();
    std::size_t blank = 0;
    while (blank < rest.size() && isSpace(rest[blank])) ++blank;
    const std::size_t start = c.in.position() + blank;
    T v[N] = {};
    if constexpr (N == 3)
        scan<Pattern>(c, &v[0], &v[1], &v[2]);
    else
        scan<Pattern>(c, &v[0], &v[1], &v[2], &v[3]);
    unsigned char bytes[4 * N];
    for (std::size_t k = 0; k < N; ++k) gmf::storeU32(bytes + 4 * k, std::bit_cast<std::uint32_t>(v[k]));
    out.writeBytes(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
    return c.in.position() > start;
}

// The whole of one entry line, for a part of a list read on a helper thread: false unless the
// pattern assigned all N values (a line the usual reading would stop at).
template <ScanPattern Pattern, class T, std::size_t N>
bool readWholeEntry(Compiler& c, bool indent) {
    if (indent) skipIndent(c);
    T v[N] = {};
    int assigned;
    if constexpr (N == 3)
        assigned = scan<Pattern>(c, &v[0], &v[1], &v[2]);
    else
        assigned = scan<Pattern>(c, &v[0], &v[1], &v[2], &v[3]);
    if (assigned != static_cast<int>(N)) return false;
    unsigned char bytes[4 * N];
    for (std::size_t k = 0; k < N; ++k) gmf::storeU32(bytes + 4 * k, std::bit_cast<std::uint32_t>(v[k]));
    c.out.writeBytes(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
    return true;
}

// Lists of many entries, as ardune writes them (each entry on its own linesPerEntry lines), are
// read in parts on several threads. A part starts where a line's first word starts and is read
// with the same scanner over the text up to the next part; the parts stand for the list only if
// every entry in each was read whole and each part ended exactly where the next begins, which is
// where reading the list line after line would have been too: then the bytes are the same. Any
// other list (lines that break off, run on, or do not fit, a list that ends the text) returns
// false with nothing written, to be read the usual way.
template <class ReadEntry>
bool readInParts(Compiler& c, ChunkWriter& out, std::int32_t count, std::size_t linesPerEntry,
                 ReadEntry readEntry) {
    constexpr std::int32_t kEntriesPerPart = 1 << 15;
    if (count < 2 * kEntriesPerPart) return false;
    // Up to four parts for each of the pool's threads, so that a thread done early takes another.
    const std::size_t threads = gmf::ThreadPool::instance().concurrency();
    if (threads < 2) return false;
    const std::size_t parts =
        std::min<std::size_t>(4 * threads, static_cast<std::size_t>(count / kEntriesPerPart));
    if (parts < 2) return false;
    const std::string_view text = c.in.text();
    if (c.walkedForParts > text.size()) return false;
    // Part k begins at the first word after line linesPerEntry * count * k / parts.
    std::vector<std::size_t> begins{c.in.position()};
    std::vector<std::int32_t> firstEntry{0};
    std::size_t at = c.in.position();
    std::int64_t line = 0;
    for (std::size_t k = 1; k <= parts; ++k) {
        const auto entry =
            static_cast<std::int32_t>(std::int64_t(count) * std::int64_t(k) / std::int64_t(parts));
        const std::size_t from = at;
        for (const std::int64_t target = std::int64_t(entry) * std::int64_t(linesPerEntry); line < target;
             ++line) {
            const void* nl = std::memchr(text.data() + at, '\n', text.size() - at);
            if (!nl) {
                at = text.size();
                break;
            }
            at = static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) + 1;
        }
        while (at < text.size() && isSpace(text[at])) ++at;
        c.walkedForParts += at - from;
        if (at >= text.size()) return false;  // the end of the text is for the usual reading to meet
        begins.push_back(at);
        firstEntry.push_back(entry);
    }

    struct Part {
        Part(Compiler& c, std::string_view upTo)
            : w{LineReader(upTo), ChunkWriter(), c.ui, {}, c.indentDepth, false, 0, true} {}
        Compiler w;
        bool whole = false;
    };
    std::vector<std::unique_ptr<Part>> results;
    for (std::size_t k = 0; k < parts; ++k) {
        results.push_back(std::make_unique<Part>(c, text.substr(0, begins[k + 1])));
        results[k]->w.in.seek(begins[k]);
    }
    auto readPart = [&](std::size_t k) {
        Part& p = *results[k];
        try {
            for (std::int32_t e = firstEntry[k]; e < firstEntry[k + 1]; ++e)
                if (!readEntry(p.w)) return;
        } catch (const PartEnd&) {
            return;
        }
        // The next entry's reading skips the white space first, so this is where it would start.
        p.w.in.skipWhiteSpace();
        p.whole = p.w.in.position() == begins[k + 1];
    };
    gmf::TaskGroup group;
    for (std::size_t k = 0; k < parts; ++k) group.run([&readPart, k] { readPart(k); });
    group.wait();
    for (const auto& p : results)
        if (!p->whole) return false;
    for (const auto& p : results) out.append(std::move(p->w.out));
    c.in.seek(begins[parts]);
    ++c.listsReadInParts;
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
void fillMissingEntries(Mesh& m, Out& out, std::string_view list, std::int32_t count, std::int32_t found,
                        std::size_t entryBytes) {
    const std::size_t at = nextWordAt(m.c);
    const std::string_view text = m.c.in.text();
    if (at < text.size() && text[at] == '}') {
        confirmOrAbort(m.c, at,
                       "readGeoMesh(): " + std::string(list) + " holds " + std::to_string(found) +
                           " of its " + std::to_string(count) + " entries! Ignore and continue?");
    }
    const std::int64_t missing = std::int64_t(count) - found;
    const std::uint64_t textSize = text.size();
    const std::uint64_t limit = 16 * textSize + (std::uint64_t(1) << 20);
    const std::uint64_t bytes = static_cast<std::uint64_t>(missing - 1) * entryBytes;
    if (m.outputSize() + bytes > limit) {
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
void closeList(Mesh& m, std::string_view list, std::int32_t count, ReadEntry readEntry) {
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
// Returns the entries written.
template <ScanPattern Pattern, class T, std::size_t N, class Out>
std::int64_t readListBlock(Mesh& m, Out& out, std::int32_t count, std::string_view list) {
    openBracket(m.c);
    auto readWhole = [](Compiler& w) { return readWholeEntry<Pattern, T, N>(w, true); };
    if (!readInParts(m.c, out, count, 1, readWhole)) {
        for (std::int32_t i = 0; i < count; ++i) {
            if (!readEntryLine<Pattern, T, N>(m.c, out, true)) {
                fillMissingEntries(m, out, list, count, i, N * 4);
                break;
            }
        }
    }
    closeList(m, list, count, readWhole);
    return count > 0 ? count : 0;
}

// One face normal line and three vertex normal lines per face, 48 bytes; the labels on the lines
// are skipped, the binary stores none.
bool readWholeNormal(Compiler& w) {
    if (!readWholeEntry<"*%*s\t%*i\t%f\t%f\t%f\n", float, 3>(w, true)) return false;
    for (int k = 0; k < 3; ++k)
        if (!readWholeEntry<"\t*%*s\t%*i\t%f\t%f\t%f\n", float, 3>(w, false)) return false;
    return true;
}

std::int64_t readNormals(Mesh& m) {
    openBracket(m.c);
    if (!readInParts(m.c, m.normals, m.faceCount, 4, readWholeNormal)) {
        for (std::int32_t i = 0; i < m.faceCount; ++i) {
            bool read = readEntryLine<"*%*s\t%*i\t%f\t%f\t%f\n", float, 3>(m.c, m.normals, true);
            for (int k = 0; k < 3; ++k)
                read = readEntryLine<"\t*%*s\t%*i\t%f\t%f\t%f\n", float, 3>(m.c, m.normals, false) && read;
            if (!read) {
                fillMissingEntries(m, m.normals, "*MESH_NORMALS", m.faceCount, i, 48);
                break;
            }
        }
    }
    closeList(m, "*MESH_NORMALS", m.faceCount, readWholeNormal);
    return m.faceCount > 0 ? m.faceCount : 0;
}

// A count or value line after its keyword.
std::int32_t readValue(Compiler& c) {
    std::int32_t value = 0;
    scan(c, "\t%i\n", &value);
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
    readListBlock<"*MESH_TVERT\t%*i\t%f\t%f\t%f\n", float, 3>(m, record, tvertCount, "*MESH_TVERTLIST");
    // ardune writes this count as "*MESH_NUMTFACES", the keyword of the mesh's own texture faces;
    // both spellings mean the same here.
    const bool ardunesSpelling = matchesPrefix(peekWord(c), "*MESH_NUMTFACES");
    std::int32_t tfaceCount = readInt(c, ardunesSpelling ? "*MESH_NUMTFACES" : "*MESH_NUMTVFACES");
    record.patch(tfaceCountAt, static_cast<std::uint32_t>(tfaceCount));
    record.patch(tfaceCountAgainAt, static_cast<std::uint32_t>(tfaceCount));
    readNothing(c, "*MESH_TFACELIST");
    readListBlock<"*MESH_TFACE\t%*i\t%i\t%i\t%i\n", std::int32_t, 3>(m, record, tfaceCount,
                                                                     "*MESH_TFACELIST");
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

}  // namespace

int readGeoMesh(Compiler& c) {
    ChunkStart chunk = c.out.beginChunk(gmf::ChunkType::MESH);
    readNothing(c, "*MESH");
    openBracket(c);
    std::int32_t timeValue = readInt(c, "*TIMEVALUE");
    std::int32_t vertexCount = readInt(c, "*MESH_NUMVERTEX");
    Mesh m(c);
    m.faceCount = readInt(c, "*MESH_NUMFACES");
    c.out.writeInt32(timeValue);
    c.out.writeInt32(vertexCount);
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
            readList(m, m.vertices, m.lastDirect, vertexCount, [&] {
                return readListBlock<"*%*s\t%*i\t%f\t%f\t%f\n", float, 3>(m, c.out, vertexCount,
                                                                          "*MESH_VERTEX_LIST");
            });
        } else if (matchesPrefix(word, "*MESH_FACE_LIST")) {
            readList(m, m.faces, m.lastDirect, m.faceCount, [&] {
                return readListBlock<"*MESH_FACE\t%*i\tA:%i\tB:%i\tC:%i\t%*s\t%i", std::int32_t, 4>(
                    m, c.out, m.faceCount, "*MESH_FACE_LIST");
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
                return readListBlock<"*%*s\t%*i\t%f\t%f\t%f\n", float, 3>(m, c.out, m.tvertCount,
                                                                          "*MESH_TVERTLIST");
            });
        } else if (word == "*MESH_CVERTLIST") {
            readList(m, m.cverts, m.lastColour, m.cvertCount, [&] {
                return readListBlock<"*%*s\t%*i\t%f\t%f\t%f\n", float, 3>(m, m.colours, m.cvertCount,
                                                                          "*MESH_CVERTLIST");
            });
        } else if (word == "*MESH_TFACELIST") {
            readList(m, m.tfaces, m.lastDirect, m.tfaceCount, [&] {
                return readListBlock<"*%*s\t%*i\t%i\t%i\t%i\n", std::int32_t, 3>(m, c.out, m.tfaceCount,
                                                                                 "*MESH_TFACELIST");
            });
        } else if (word == "*MESH_CFACELIST") {
            readList(m, m.cfaces, m.lastColour, m.faceCount, [&] {
                return readListBlock<"*%*s\t%*i\t%i\t%i\t%i\n", std::int32_t, 3>(m, m.colours, m.faceCount,
                                                                                 "*MESH_CFACELIST");
            });
        } else if (word == "*MESH_NORMALS") {
            const ListWritten* none = nullptr;
            readList(m, m.normalEntries, none, m.faceCount, [&] { return readNormals(m); });
        } else if (matchesPrefix(word, "*BACKFACE_CULL")) {
            m.backfaceCull = readValue(c);
        } else if (matchesPrefix(word, "*MATERIAL_REF")) {
            c.out.patch(m.materialRefAt, static_cast<std::uint32_t>(readValue(c)));
        } else if (matchesPrefix(word, "*MESH_MAPPINGCHANNEL", 13)) {
            readMappingChannel(m);
        } else if (word[0] == '}') {
            checkMesh(m, vertexCount, offsetOf(c, word));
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
    return 0;
}

}  // namespace belmire
