#include <cstdint>
#include <vector>

#include "ardune/decompiler.h"

namespace ardune {
namespace {

// One face's vertex indices: the vertex normals are labelled with them.
struct FaceCorners {
    std::int32_t a, b, c;
};

// count entries of three floats: "*KEYWORD\t%i\t%f\t%f\t%f\n" at indent, numbered from 0.
template <LineFormat Format>
void writeFloatTriples(Decompiler& d, int indent, std::int32_t count, const char* what) {
    for (std::int32_t i = 0; i < count; ++i) {
        float x = d.in.readFloat32(what);
        float y = d.in.readFloat32(what);
        float z = d.in.readFloat32(what);
        d.out.line<Format>(indent, i, x, y, z);
    }
}

// count entries of three indices: "*MESH_TFACE\t%i\t%i\t%i\t%i\n" at indent, numbered from 0.
void writeIndexTriples(Decompiler& d, int indent, std::int32_t count, const char* what) {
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
