#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ardune/decompiler.h"
#include "platform/thread_pool.h"

namespace ardune {
namespace {

// One face's vertex indices: the vertex normals are labelled with them.
struct FaceCorners {
    std::int32_t a, b, c;
};

float floatAt(const unsigned char* p) {
    return gmf::loadF32(p);
}
std::int32_t intAt(const unsigned char* p) {
    return static_cast<std::int32_t>(gmf::loadU32(p));
}

// Long lists whose bytes are all there are formatted in parts on the worker pool, and the parts'
// text goes out in order: the same text as entry after entry. A part's text is one block, handed
// to the output as it is (no copy); a window of parts is in work at once, so that the text held
// stays a few MiB, and the next part starts as each finished one goes out. entry(out, bytes, i)
// writes entry i from its entryBytes bytes. A list the input cannot hold whole is left to be
// written entry after entry, which meets the end of the input where it is. Returns whether the
// list was written.
template <class Entry>
bool writeInParts(Decompiler& d, std::int32_t count, std::size_t entryBytes, const char* what, Entry entry) {
    // Some 900 KiB of text a part (the text takes up to some 4.6 times the bytes): one block.
    const auto kEntriesPerPart = static_cast<std::int32_t>((std::size_t(3) << 16) / entryBytes);
    if (count / 2 < kEntriesPerPart) return false;
    if (d.in.remaining() / entryBytes < static_cast<std::size_t>(count)) return false;
    gmf::ThreadPool& pool = gmf::ThreadPool::instance();
    const std::size_t threads = pool.concurrency();
    if (threads < 2) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(
        d.in.readBinBytes(static_cast<std::size_t>(count) * entryBytes, what).data());

    using Block = std::unique_ptr<char[]>;
    // Blocks the output has written come back here, to be filled again.
    std::mutex spareLock;
    std::vector<Block> spare;
    auto takeBlock = [&] {
        {
            std::lock_guard lock(spareLock);
            if (!spare.empty()) {
                Block b = std::move(spare.back());
                spare.pop_back();
                return b;
            }
        }
        return Block(new char[TextWriter::kCapacity]);
    };
    struct Part {
        std::vector<std::pair<Block, std::size_t>> blocks;
        std::exception_ptr failure;
        std::atomic<bool> done{false};
    };
    const std::int64_t parts = (std::int64_t(count) + kEntriesPerPart - 1) / kEntriesPerPart;
    const auto window = static_cast<std::size_t>(std::min<std::int64_t>(2 * std::int64_t(threads), parts));
    std::vector<Part> slots(window);
    gmf::TaskGroup group(pool);  // after what its tasks use: it waits for them before that goes
    const bool exactFloats = d.out.exactFloats();  // the parts' float form is the output's
    auto start = [&](std::int64_t k) {
        Part* part = &slots[static_cast<std::size_t>(k) % window];
        part->blocks.clear();
        part->failure = nullptr;
        part->done.store(false, std::memory_order_relaxed);
        group.run([&, k, part] {
            Part& p = *part;
            try {
                TextWriter out(TextWriter::BlockSink([&](Block b, std::size_t size) {
                                   p.blocks.emplace_back(std::move(b), size);
                                   return takeBlock();
                               }),
                               takeBlock());
                out.setExactFloats(exactFloats);
                const std::int64_t first = k * kEntriesPerPart;
                const std::int64_t last = std::min<std::int64_t>(first + kEntriesPerPart, count);
                for (std::int64_t i = first; i < last; ++i)
                    entry(out, bytes + static_cast<std::size_t>(i) * entryBytes,
                          static_cast<std::int32_t>(i));
                p.blocks.push_back(out.release());
            } catch (...) {
                p.failure = std::current_exception();
            }
            p.done.store(true, std::memory_order_release);
        });
    };
    std::int64_t next = 0;
    for (; next < static_cast<std::int64_t>(window); ++next) start(next);
    for (std::int64_t k = 0; k < parts; ++k) {
        Part& p = slots[static_cast<std::size_t>(k) % window];
        group.waitFor(p.done);
        if (p.failure) std::rethrow_exception(p.failure);
        for (auto& [block, size] : p.blocks) {
            Block back = d.out.handOver(std::move(block), size);
            std::lock_guard lock(spareLock);
            spare.push_back(std::move(back));
        }
        p.blocks.clear();
        if (next < parts) start(next++);
    }
    group.wait();
    return true;
}

// count entries of three floats: "*KEYWORD\t%i\t%f\t%f\t%f\n" at indent, numbered from 0.
template <LineFormat Format>
void writeFloatTriples(Decompiler& d, int indent, std::int32_t count, const char* what) {
    if (writeInParts(d, count, 12, what, [indent](TextWriter& out, const unsigned char* p, std::int32_t i) {
            out.line<Format>(indent, i, floatAt(p), floatAt(p + 4), floatAt(p + 8));
        }))
        return;
    for (std::int32_t i = 0; i < count; ++i) {
        float x = d.in.readFloat32(what);
        float y = d.in.readFloat32(what);
        float z = d.in.readFloat32(what);
        d.out.line<Format>(indent, i, x, y, z);
    }
}

// count entries of three indices: "*MESH_TFACE\t%i\t%i\t%i\t%i\n" at indent, numbered from 0.
void writeIndexTriples(Decompiler& d, int indent, std::int32_t count, const char* what) {
    if (writeInParts(d, count, 12, what, [indent](TextWriter& out, const unsigned char* p, std::int32_t i) {
            out.line<"*MESH_TFACE\t%i\t%i\t%i\t%i\n">(indent, i, intAt(p), intAt(p + 4), intAt(p + 8));
        }))
        return;
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t a = d.in.readInt32(what);
        std::int32_t b = d.in.readInt32(what);
        std::int32_t c = d.in.readInt32(what);
        d.out.line<"*MESH_TFACE\t%i\t%i\t%i\t%i\n">(indent, i, a, b, c);
    }
}

// A list block: its keyword line and braces at indent, the entries one tab deeper.
template <class Entries>
void writeList(Decompiler& d, int indent, std::string_view keywordLine, Entries entries) {
    d.out.line(indent, keywordLine);
    d.out.line(indent, "{\n");
    entries();
    d.out.line(indent, "}\n");
}

void decompileMappingChannel(Decompiler& d) {
    std::int32_t channel = d.in.readInt32("the *MESH_MAPPINGCHANNEL number");
    std::int32_t tvertCount = d.in.readInt32("the channel's *MESH_NUMTVERTEX");
    d.in.readBinBytes(4, "the channel's reserved word");
    std::int32_t tfaceCount = d.in.readInt32("the channel's *MESH_NUMTFACES");
    d.in.readBinBytes(16, "the channel's reserved words");
    d.out.line(3, "*MESH_MAPPINGCHANNEL\t%i\n", channel);
    d.out.line(3, "{\n");
    d.out.line(4, "*MESH_NUMTVERTEX\t%i\n", tvertCount);
    writeList(d, 4, "*MESH_TVERTLIST\n", [&] {
        writeFloatTriples<"*MESH_TVERT\t%i\t%f\t%f\t%f\n">(d, 5, tvertCount, "a channel *MESH_TVERT value");
    });
    d.out.line(4, "*MESH_NUMTFACES\t%i\n", tfaceCount);
    writeList(d, 4, "*MESH_TFACELIST\n",
              [&] { writeIndexTriples(d, 5, tfaceCount, "a channel *MESH_TFACE index"); });
    d.out.line(3, "}\n");
}

}  // namespace

void decompileMesh(Decompiler& d) {
    d.progress("Decompiling \tMESH...\n");
    d.in.skipChunkHeader("the MESH chunk header");
    std::int32_t timeValue = d.in.readInt32("*TIMEVALUE");
    std::int32_t vertexCount = d.in.readInt32("*MESH_NUMVERTEX");
    std::int32_t faceCount = d.in.readInt32("*MESH_NUMFACES");
    std::int32_t tvertCount = d.in.readInt32("*MESH_NUMTVERTEX");
    std::int32_t cvertCount = d.in.readInt32("*MESH_NUMCVERTEX");
    std::int32_t materialRef = d.in.readInt32("*MATERIAL_REF");

    d.out.line(2, "*MESH\n");
    d.out.line(2, "{\n");
    d.out.line(3, "*TIMEVALUE\t%i\n", timeValue);
    d.out.line(3, "*MESH_NUMVERTEX\t%i\n", vertexCount);
    d.out.line(3, "*MESH_NUMFACES\t%i\n", faceCount);

    writeList(d, 3, "*MESH_VERTEX_LIST\n", [&] {
        writeFloatTriples<"*MESH_VERTEX\t%i\t%f\t%f\t%f\n">(d, 4, vertexCount, "a *MESH_VERTEX value");
    });

    // The face store grows with the faces actually read: the count alone never sizes it, so a
    // count the file cannot hold ends in the end-of-input error, not in a huge allocation.
    std::vector<FaceCorners> corners;
    writeList(d, 3, "*MESH_FACE_LIST\n", [&] {
        // In parts the input holds every face, so the store may take their number.
        if (d.in.remaining() / 16 >= static_cast<std::size_t>(faceCount > 0 ? faceCount : 0))
            corners.resize(static_cast<std::size_t>(faceCount > 0 ? faceCount : 0));
        if (writeInParts(d, faceCount, 16, "a *MESH_FACE index",
                         [&corners](TextWriter& out, const unsigned char* p, std::int32_t i) {
                             const std::int32_t a = intAt(p), b = intAt(p + 4), c = intAt(p + 8);
                             corners[static_cast<std::size_t>(i)] = {a, b, c};
                             out.line<"*MESH_FACE\t% 4i\tA:   %i\tB:   %i\tC:   %i\t*MESH_MTLID %i\n">(
                                 4, i, a, b, c, intAt(p + 12));
                         }))
            return;
        corners.clear();
        for (std::int32_t i = 0; i < faceCount; ++i) {
            std::int32_t a = d.in.readInt32("a *MESH_FACE index");
            std::int32_t b = d.in.readInt32("a *MESH_FACE index");
            std::int32_t c = d.in.readInt32("a *MESH_FACE index");
            std::int32_t mtlid = d.in.readInt32("a *MESH_MTLID");
            corners.push_back({a, b, c});
            d.out.line<"*MESH_FACE\t% 4i\tA:   %i\tB:   %i\tC:   %i\t*MESH_MTLID %i\n">(4, i, a, b, c, mtlid);
        }
    });

    if (tvertCount > 0) {
        d.out.line(3, "*MESH_NUMTVERTEX\t%i\n", tvertCount);
        writeList(d, 3, "*MESH_TVERTLIST\n", [&] {
            writeFloatTriples<"*MESH_TVERT\t%i\t%f\t%f\t%f\n">(d, 4, tvertCount, "a *MESH_TVERT value");
        });
        // The texture faces have no count of their own: one per face.
        d.out.line(3, "*MESH_NUMTFACES\t%i\n", faceCount);
        writeList(d, 3, "*MESH_TFACELIST\n",
                  [&] { writeIndexTriples(d, 4, faceCount, "a *MESH_TFACE index"); });
    }

    if (d.in.readInt32("the mapping-channel flag") != 0) {
        std::int32_t channels = d.in.readInt32("the mapping-channel count");
        for (std::int32_t i = 0; i < channels; ++i) decompileMappingChannel(d);
    }

    if (cvertCount > 0) {
        d.out.line(3, "*MESH_NUMCVERTEX\t%i\n", cvertCount);
        // Colour entries carry the texture keywords; only the list keywords differ.
        writeList(d, 3, "*MESH_CVERTLIST\n", [&] {
            writeFloatTriples<"*MESH_TVERT\t%i\t%f\t%f\t%f\n">(d, 4, cvertCount, "a *MESH_CVERTLIST value");
        });
        writeList(d, 3, "*MESH_CFACELIST\n",
                  [&] { writeIndexTriples(d, 4, faceCount, "a *MESH_CFACELIST index"); });
    }

    if (faceCount > 0) {
        // One face normal and three vertex normals per face; the vertex normals carry no index
        // of their own and are labelled with the face's A, B and C.
        writeList(d, 3, "*MESH_NORMALS\n", [&] {
            if (writeInParts(d, faceCount, 48, "a *MESH_FACENORMAL value",
                             [&corners](TextWriter& out, const unsigned char* p, std::int32_t i) {
                                 const FaceCorners& face = corners[static_cast<std::size_t>(i)];
                                 out.line<"*MESH_FACENORMAL\t%i\t%f\t%f\t%f\n">(
                                     4, i, floatAt(p), floatAt(p + 4), floatAt(p + 8));
                                 const std::int32_t labels[3] = {face.a, face.b, face.c};
                                 for (int k = 0; k < 3; ++k) {
                                     const unsigned char* v = p + 12 + 12 * k;
                                     out.line<"*MESH_VERTEXNORMAL\t%i\t%f\t%f\t%f\n">(
                                         5, labels[k], floatAt(v), floatAt(v + 4), floatAt(v + 8));
                                 }
                             }))
                return;
            for (std::int32_t i = 0; i < faceCount; ++i) {
                const FaceCorners& face = corners[static_cast<std::size_t>(i)];
                float x = d.in.readFloat32("a *MESH_FACENORMAL value");
                float y = d.in.readFloat32("a *MESH_FACENORMAL value");
                float z = d.in.readFloat32("a *MESH_FACENORMAL value");
                d.out.line<"*MESH_FACENORMAL\t%i\t%f\t%f\t%f\n">(4, i, x, y, z);
                for (std::int32_t label : {face.a, face.b, face.c}) {
                    x = d.in.readFloat32("a *MESH_VERTEXNORMAL value");
                    y = d.in.readFloat32("a *MESH_VERTEXNORMAL value");
                    z = d.in.readFloat32("a *MESH_VERTEXNORMAL value");
                    d.out.line<"*MESH_VERTEXNORMAL\t%i\t%f\t%f\t%f\n">(5, label, x, y, z);
                }
            }
        });
    }

    std::int32_t backfaceCull = d.in.readInt32("*BACKFACE_CULL");
    d.out.line(3, "*BACKFACE_CULL\t%i\n", backfaceCull);
    d.out.line(3, "*MATERIAL_REF\t%i\n", materialRef);
    d.out.line(2, "}\n");
}

}  // namespace ardune
