// A mesh with every part the format has (vertices, faces, texture vertices and faces, two
// mapping channels, colours, normals), as its chunk body and as the block ardune writes for it
// inside a geometry object. The decoder's tests read the bytes and expect the text; the
// encoder's compile the text and expect the bytes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "tests/support/bytes.h"

namespace testing_support {

inline Bytes floats(std::initializer_list<float> values) {
    Bytes b;
    for (float v : values) b.f32(v);
    return b;
}

inline Bytes ints(std::initializer_list<std::int32_t> values) {
    Bytes b;
    for (std::int32_t v : values) b.i32(v);
    return b;
}

// The mesh's chunk body. reserved is the first channel's three reserved words that belmire
// writes as zeros (the decoder drops whatever they hold).
inline Bytes fullMeshBody(std::uint32_t reserved = 0) {
    return ints({3, 3, 2, 2, 1, 4})  // TIMEVALUE, V, F, T, K, MATERIAL_REF
        .append(floats({0, 0, 0, 1, 0, 0, 0, 1, -0.1f}))
        .append(ints({0, 1, 2, 0, 2, 1, 0, 1}))
        .append(floats({0, 0, 0, 1, 1, 0}))  // texture vertices
        .append(ints({0, 1, 1, 1, 0, 0}))    // texture faces, one per face
        // The channel flag 1 and two channels, each its number, t, a reserved word, f and four
        // reserved words (belmire writes 0, 0, t, f), then its lists.
        .append(ints({1, 2, 1, 1}))
        .u32(reserved)
        .i32(2)
        .u32(reserved)
        .u32(reserved)
        .append(ints({1, 2}))
        .append(floats({0.5f, 0.5f, 0}))
        .append(ints({0, 0, 0, 0, 0, 1}))
        .append(ints({5, 2, 0, 1, 0, 0, 2, 1}))
        .append(floats({1, 0, 0, 0, 1, 0}))
        .append(ints({1, 0, 1}))
        .append(floats({1, 0.5f, 0}))      // colour vertex
        .append(ints({0, 0, 0, 0, 0, 0}))  // colour faces, one per face
        .append(floats({0, 0, 1, 0.1f, 0, 1, 0.2f, 0, 1, 0.3f, 0, 1}))
        .append(floats({0, 0, -1, 0.4f, 0, -1, 0.5f, 0, -1, 0.6f, 0, -1}))
        .i32(1);  // BACKFACE_CULL
}

// The mesh's block, "*MESH" to its closing brace, at the depth of a geometry object's lines.
inline std::string fullMeshText() {
    return "\t\t*MESH\n\t\t{\n"
           "\t\t\t*TIMEVALUE\t3\n"
           "\t\t\t*MESH_NUMVERTEX\t3\n"
           "\t\t\t*MESH_NUMFACES\t2\n"
           "\t\t\t*MESH_VERTEX_LIST\n\t\t\t{\n"
           "\t\t\t\t*MESH_VERTEX\t0\t0.000000\t0.000000\t0.000000\n"
           "\t\t\t\t*MESH_VERTEX\t1\t1.000000\t0.000000\t0.000000\n"
           "\t\t\t\t*MESH_VERTEX\t2\t0.000000\t1.000000\t-0.100000\n"
           "\t\t\t}\n"
           "\t\t\t*MESH_FACE_LIST\n\t\t\t{\n"
           "\t\t\t\t*MESH_FACE\t   0\tA:   0\tB:   1\tC:   2\t*MESH_MTLID 0\n"
           "\t\t\t\t*MESH_FACE\t   1\tA:   2\tB:   1\tC:   0\t*MESH_MTLID 1\n"
           "\t\t\t}\n"
           "\t\t\t*MESH_NUMTVERTEX\t2\n"
           "\t\t\t*MESH_TVERTLIST\n\t\t\t{\n"
           "\t\t\t\t*MESH_TVERT\t0\t0.000000\t0.000000\t0.000000\n"
           "\t\t\t\t*MESH_TVERT\t1\t1.000000\t1.000000\t0.000000\n"
           "\t\t\t}\n"
           "\t\t\t*MESH_NUMTFACES\t2\n"
           "\t\t\t*MESH_TFACELIST\n\t\t\t{\n"
           "\t\t\t\t*MESH_TFACE\t0\t0\t1\t1\n"
           "\t\t\t\t*MESH_TFACE\t1\t1\t0\t0\n"
           "\t\t\t}\n"
           "\t\t\t*MESH_MAPPINGCHANNEL\t1\n\t\t\t{\n"
           "\t\t\t\t*MESH_NUMTVERTEX\t1\n"
           "\t\t\t\t*MESH_TVERTLIST\n\t\t\t\t{\n"
           "\t\t\t\t\t*MESH_TVERT\t0\t0.500000\t0.500000\t0.000000\n"
           "\t\t\t\t}\n"
           "\t\t\t\t*MESH_NUMTFACES\t2\n"
           "\t\t\t\t*MESH_TFACELIST\n\t\t\t\t{\n"
           "\t\t\t\t\t*MESH_TFACE\t0\t0\t0\t0\n"
           "\t\t\t\t\t*MESH_TFACE\t1\t0\t0\t1\n"
           "\t\t\t\t}\n"
           "\t\t\t}\n"
           "\t\t\t*MESH_MAPPINGCHANNEL\t5\n\t\t\t{\n"
           "\t\t\t\t*MESH_NUMTVERTEX\t2\n"
           "\t\t\t\t*MESH_TVERTLIST\n\t\t\t\t{\n"
           "\t\t\t\t\t*MESH_TVERT\t0\t1.000000\t0.000000\t0.000000\n"
           "\t\t\t\t\t*MESH_TVERT\t1\t0.000000\t1.000000\t0.000000\n"
           "\t\t\t\t}\n"
           "\t\t\t\t*MESH_NUMTFACES\t1\n"
           "\t\t\t\t*MESH_TFACELIST\n\t\t\t\t{\n"
           "\t\t\t\t\t*MESH_TFACE\t0\t1\t0\t1\n"
           "\t\t\t\t}\n"
           "\t\t\t}\n"
           "\t\t\t*MESH_NUMCVERTEX\t1\n"
           "\t\t\t*MESH_CVERTLIST\n\t\t\t{\n"
           "\t\t\t\t*MESH_TVERT\t0\t1.000000\t0.500000\t0.000000\n"
           "\t\t\t}\n"
           "\t\t\t*MESH_CFACELIST\n\t\t\t{\n"
           "\t\t\t\t*MESH_TFACE\t0\t0\t0\t0\n"
           "\t\t\t\t*MESH_TFACE\t1\t0\t0\t0\n"
           "\t\t\t}\n"
           "\t\t\t*MESH_NORMALS\n\t\t\t{\n"
           "\t\t\t\t*MESH_FACENORMAL\t0\t0.000000\t0.000000\t1.000000\n"
           "\t\t\t\t\t*MESH_VERTEXNORMAL\t0\t0.100000\t0.000000\t1.000000\n"
           "\t\t\t\t\t*MESH_VERTEXNORMAL\t1\t0.200000\t0.000000\t1.000000\n"
           "\t\t\t\t\t*MESH_VERTEXNORMAL\t2\t0.300000\t0.000000\t1.000000\n"
           "\t\t\t\t*MESH_FACENORMAL\t1\t0.000000\t0.000000\t-1.000000\n"
           "\t\t\t\t\t*MESH_VERTEXNORMAL\t2\t0.400000\t0.000000\t-1.000000\n"
           "\t\t\t\t\t*MESH_VERTEXNORMAL\t1\t0.500000\t0.000000\t-1.000000\n"
           "\t\t\t\t\t*MESH_VERTEXNORMAL\t0\t0.600000\t0.000000\t-1.000000\n"
           "\t\t\t}\n"
           "\t\t\t*BACKFACE_CULL\t1\n"
           "\t\t\t*MATERIAL_REF\t4\n"
           "\t\t}\n";
}

}  // namespace testing_support
