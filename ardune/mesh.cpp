#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ardune/decompiler.h"
#include "platform/threads/thread_pool.h"

namespace ardune {
namespace {

// A list's entries, entry(out, list.entry(i), i) writing entry i. Long lists are formatted
// in parts on the worker pool, and the parts' text goes out in order: the same text as entry
// after entry. A part's text is one block, handed to the output as it is (no copy); a window of
// parts is in work at once, so that the text held stays a few MiB, and the next part starts as
// each finished one goes out. The parts fill blocks the output has written (its spares).
template <class Entry>
void writeEntries(TextWriter& output, const model::ListView& view, Entry entry, const Decompiler& d) {
    // A copy of its own: the text's stores cannot change it, so its pointer and stride stay in
    // registers through the entries.
    const model::ListView list = view;
    const auto count = static_cast<std::int32_t>(list.count);
    // Some 900 KiB of text a part (the text takes up to some 4.6 times the bytes): one block.
    const auto kEntriesPerPart = static_cast<std::int32_t>((std::size_t(3) << 16) / list.stride);
    const std::size_t threads = count / 2 < kEntriesPerPart ? 1 : gmf::ThreadPool::instance().concurrency();
    if (threads < 2) {
        for (std::int32_t i = 0; i < count; ++i) {
            if ((i & 0x3FFF) == 0) d.reached(list.at(static_cast<std::size_t>(i)));
            entry(output, list.entry(static_cast<std::size_t>(i)), i);
        }
        d.reached(list.at(list.count));
        return;
    }
    gmf::ThreadPool& pool = gmf::ThreadPool::instance();

    // A part's text, kept until its turn: its blocks are filled from the output's spares.
    struct Part final : gmf::BlockSink {
        TextWriter* output = nullptr;
        std::vector<std::pair<Block, std::size_t>> blocks;
        std::exception_ptr failure;
        std::uint64_t rounded = 0;  // the part's floats that six decimals changed
        std::atomic<bool> done{false};

        void take(std::uint64_t, Block block, std::size_t size) override {
            blocks.emplace_back(std::move(block), size);
        }
        Block spare(std::size_t) override { return output->spareBlock(); }
    };
    const std::int64_t parts = (std::int64_t(count) + kEntriesPerPart - 1) / kEntriesPerPart;
    const auto window = static_cast<std::size_t>(std::min<std::int64_t>(2 * std::int64_t(threads), parts));
    std::vector<Part> slots(window);
    for (Part& part : slots) part.output = &output;
    gmf::TaskGroup group(pool);  // after what its tasks use: it waits for them before that goes
    const bool exactFloats = output.exactFloats();  // the parts' float form is the output's
    auto start = [&](std::int64_t k) {
        Part* part = &slots[static_cast<std::size_t>(k) % window];
        part->blocks.clear();
        part->failure = nullptr;
        part->rounded = 0;
        part->done.store(false, std::memory_order_relaxed);
        group.run([&, k, part] {
            Part& p = *part;
            try {
                TextWriter out(p);
                out.setExactFloats(exactFloats);
                const std::int64_t first = k * kEntriesPerPart;
                const std::int64_t last = std::min<std::int64_t>(first + kEntriesPerPart, count);
                const model::ListView own = list;
                Entry write = entry;
                for (std::int64_t i = first; i < last; ++i)
                    write(out, own.entry(static_cast<std::size_t>(i)), static_cast<std::int32_t>(i));
                p.rounded = out.roundedFloats();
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
        output.addRoundedFloats(p.rounded);
        for (auto& [block, size] : p.blocks) output.handOver(std::move(block), size);
        p.blocks.clear();
        d.reached(
            list.at(static_cast<std::size_t>(std::min<std::int64_t>((k + 1) * kEntriesPerPart, count))));
        if (next < parts) start(next++);
    }
    group.wait();
}

// Entries of three floats: "*KEYWORD\t%i\t%f\t%f\t%f\n" at indent, numbered from 0.
template <gmf::FixedString Format>
void writeFloatTriples(TextWriter& out, int indent, const model::ListView& list, const Decompiler& d) {
    writeEntries(
        out, list,
        [indent](TextWriter& o, model::ListView::Entry e, std::int32_t i) {
            o.line<Format>(indent, i, e.floatAt(0), e.floatAt(1), e.floatAt(2));
        },
        d);
}

// Entries of three indices: "*MESH_TFACE\t%i\t%i\t%i\t%i\n" at indent, numbered from 0.
void writeIndexTriples(TextWriter& out, int indent, const model::ListView& list, const Decompiler& d) {
    writeEntries(
        out, list,
        [indent](TextWriter& o, model::ListView::Entry e, std::int32_t i) {
            o.line<"*MESH_TFACE\t%i\t%i\t%i\t%i\n">(indent, i, e.intAt(0), e.intAt(1), e.intAt(2));
        },
        d);
}

// The mesh's text in the order of the mesh's parts. cut, when given, is where the input ended:
// the text stops there as it stood when the conversion met the end (a list's block open with its
// whole entries, a normal's lines as far as their values are there), and the error follows.
class MeshText {
public:
    MeshText(const Decompiler& d, const model::Mesh& m, const model::MeshCut* cut)
        : d_(d), out_(d.out), m_(m), cut_(cut) {}

    void write() {
        if (at(Part::Header)) return;
        out_.line<"*MESH\n">(2);
        out_.line<"{\n">(2);
        out_.line<"*TIMEVALUE\t%i\n">(3, m_.timeValue);
        out_.line<"*MESH_NUMVERTEX\t%i\n">(3, m_.vertexCount);
        out_.line<"*MESH_NUMFACES\t%i\n">(3, m_.faceCount);
        if (!list(3, "*MESH_VERTEX_LIST\n", Part::Vertices,
                  [&] { writeFloatTriples<"*MESH_VERTEX\t%i\t%f\t%f\t%f\n">(out_, 4, m_.vertices, d_); }))
            return;
        if (!list(3, "*MESH_FACE_LIST\n", Part::Faces, [&] {
                writeEntries(
                    out_, m_.faces,
                    [](TextWriter& o, model::ListView::Entry e, std::int32_t i) {
                        o.line<"*MESH_FACE\t% 4i\tA:   %i\tB:   %i\tC:   %i\t*MESH_MTLID %i\n">(
                            4, i, e.intAt(0), e.intAt(1), e.intAt(2), e.intAt(3));
                    },
                    d_);
            }))
            return;
        if (m_.tvertCount > 0) {
            out_.line<"*MESH_NUMTVERTEX\t%i\n">(3, m_.tvertCount);
            if (!list(3, "*MESH_TVERTLIST\n", Part::TextureVertices,
                      [&] { writeFloatTriples<"*MESH_TVERT\t%i\t%f\t%f\t%f\n">(out_, 4, m_.tverts, d_); }))
                return;
            // The texture faces have no count of their own: one per face.
            out_.line<"*MESH_NUMTFACES\t%i\n">(3, m_.faceCount);
            if (!list(3, "*MESH_TFACELIST\n", Part::TextureFaces,
                      [&] { writeIndexTriples(out_, 4, m_.tfaces, d_); }))
                return;
        }
        for (std::size_t i = 0; i < m_.channels.size(); ++i) {
            const bool last = i + 1 == m_.channels.size();
            if (last && at(Part::Channels)) break;  // its header was not whole
            if (!channel(m_.channels[i], last)) return;
        }
        if (at(Part::Channels) || at(Part::ChannelVertices) || at(Part::ChannelFaces)) return;
        if (m_.cvertCount > 0) {
            out_.line<"*MESH_NUMCVERTEX\t%i\n">(3, m_.cvertCount);
            // Colour entries carry the texture keywords; only the list keywords differ.
            if (!list(3, "*MESH_CVERTLIST\n", Part::ColourVertices,
                      [&] { writeFloatTriples<"*MESH_TVERT\t%i\t%f\t%f\t%f\n">(out_, 4, m_.cverts, d_); }))
                return;
            if (!list(3, "*MESH_CFACELIST\n", Part::ColourFaces,
                      [&] { writeIndexTriples(out_, 4, m_.cfaces, d_); }))
                return;
        }
        if (m_.faceCount > 0 && !list(3, "*MESH_NORMALS\n", Part::Normals, [&] { normals(); })) return;
        if (at(Part::Cull)) return;
        out_.line<"*BACKFACE_CULL\t%i\n">(3, m_.backfaceCull);
        out_.line<"*MATERIAL_REF\t%i\n">(3, m_.materialRef);
        out_.line<"}\n">(2);
    }

private:
    using Part = model::MeshCut::Part;

    bool at(Part part) const { return cut_ && cut_->part == part; }

    // A list block: its keyword line (plain text, no conversions) and braces at indent, the entries
    // one tab deeper. Whether the text goes on after it (the input did not end inside it).
    template <class Entries>
    bool list(int indent, std::string_view keywordLine, Part part, Entries entries) {
        out_.writeIndent(indent);
        out_.put(keywordLine);
        out_.line<"{\n">(indent);
        entries();
        if (at(part)) return false;
        out_.line<"}\n">(indent);
        return true;
    }

    bool channel(const model::MappingChannel& c, bool last) {
        out_.line<"*MESH_MAPPINGCHANNEL\t%i\n">(3, c.channel);
        out_.line<"{\n">(3);
        out_.line<"*MESH_NUMTVERTEX\t%i\n">(4, c.tvertCount);
        const bool cutHere = last && cut_;
        const Part none = Part::Header;  // a part no channel list is
        if (!list(4, "*MESH_TVERTLIST\n", cutHere ? Part::ChannelVertices : none,
                  [&] { writeFloatTriples<"*MESH_TVERT\t%i\t%f\t%f\t%f\n">(out_, 5, c.tverts, d_); }))
            return false;
        out_.line<"*MESH_NUMTFACES\t%i\n">(4, c.tfaceCount);
        if (!list(4, "*MESH_TFACELIST\n", cutHere ? Part::ChannelFaces : none,
                  [&] { writeIndexTriples(out_, 5, c.tfaces, d_); }))
            return false;
        out_.line<"}\n">(3);
        return true;
    }

    // One face normal and three vertex normals per face; the vertex normals carry no index of
    // their own and are labelled with the face's A, B and C. lines: the face normal's and those of
    // the vertex normals whose values there are.
    static void normal(TextWriter& o, model::ListView::Entry normal, model::ListView::Entry face,
                       std::int32_t index, std::size_t lines) {
        o.line<"*MESH_FACENORMAL\t%i\t%f\t%f\t%f\n">(4, index, normal.floatAt(0), normal.floatAt(1),
                                                     normal.floatAt(2));
        for (std::size_t k = 0; k + 1 < lines; ++k) {
            const std::size_t v = 3 + 3 * k;
            o.line<"*MESH_VERTEXNORMAL\t%i\t%f\t%f\t%f\n">(5, face.intAt(k), normal.floatAt(v),
                                                           normal.floatAt(v + 1), normal.floatAt(v + 2));
        }
    }

    void normals() {
        writeEntries(
            out_, m_.normals,
            [faces = m_.faces](TextWriter& o, model::ListView::Entry e, std::int32_t i) {
                normal(o, e, faces.entry(static_cast<std::size_t>(i)), i, 4);
            },
            d_);
        // The face that is not whole: the lines whose three values are there.
        if (at(Part::Normals) && cut_->partialWords() >= 3)
            normal(out_, cut_->partial.entry(0), m_.faces.entry(m_.normals.count),
                   static_cast<std::int32_t>(m_.normals.count), cut_->partialWords() / 3);
    }

    const Decompiler& d_;
    TextWriter& out_;
    const model::Mesh& m_;
    const model::MeshCut* cut_;
};

}  // namespace

void decompileMesh(Decompiler& d, const model::Mesh& m, const model::MeshCut* cut) {
    MeshText(d, m, cut).write();
}

}  // namespace ardune
