// The mesh decoder: every list, the mapping channels, the colour lists and the normals.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "tests/support/bytes.h"
#include "tests/support/mesh_fixture.h"
#include "tests/support/run.h"

namespace {

using testing_support::binaryFile;
using testing_support::Bytes;
using testing_support::decompileBytes;
using testing_support::floats;
using testing_support::ints;

const std::string kHeader = "GMA\n*GABRIEL_ASCIIEXPORT\t1\n";

// A geometry object around the mesh body, in a one-object list.
std::string fileWithMesh(const Bytes& meshBody) {
    Bytes tm = Bytes().chunk(gmf::ChunkType::NODE_TM, Bytes().opt("M").zeros(48));
    Bytes object = Bytes().chunk(
        gmf::ChunkType::GEOMOBJECT,
        Bytes().opt("M").u32(0).u8(0).append(tm).append(Bytes().chunk(gmf::ChunkType::MESH, meshBody)));
    return binaryFile().chunk(gmf::ChunkType::OBJECT_LIST, Bytes().i32(1).append(object)).data;
}

const std::string kObjectStart =
    "*OBJECT_LIST\n{\n\t*OBJECT_COUNT\t1\n\t*GEOMOBJECT\n\t{\n\t\t*NODE_NAME\tM\n\t\t*NODE_SHADEVERTS\t0\n"
    "\t\t*NODE_TM\n\t\t{\n\t\t\t*NODE_NAME\tM\n"
    "\t\t\t*TM_ROW0 0.000000\t0.000000\t0.000000\n\t\t\t*TM_ROW1 0.000000\t0.000000\t0.000000\n"
    "\t\t\t*TM_ROW2 0.000000\t0.000000\t0.000000\n\t\t\t*TM_ROW3 0.000000\t0.000000\t0.000000\n\t\t}\n";

// The mesh block's text as the whole file's text shows it.
std::string fileText(const std::string& meshText) {
    return kHeader + kObjectStart + meshText + "\t}\n}";
}

// Counts of the mesh header: TIMEVALUE, V, F, T, K, MATERIAL_REF.
Bytes counts(std::int32_t time, std::int32_t v, std::int32_t f, std::int32_t t, std::int32_t k,
             std::int32_t ref) {
    return Bytes().i32(time).i32(v).i32(f).i32(t).i32(k).i32(ref);
}

TEST(Mesh, PlainMeshWithNormalsLabelledFromTheFaces) {
    Bytes body = counts(5, 2, 1, 0, 0, 7)
                     .append(floats({1, 2, 3, -0.5f, 0.25f, 1e-7f}))
                     .append(ints({4, 9, 2, 3}))
                     .i32(0)  // no mapping channels
                     .append(floats({0, 0, 1, 0.5f, 0, 0, 0, 0.5f, 0, 0, 0, 0.5f}))
                     .i32(1);
    auto run = decompileBytes(fileWithMesh(body));
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(run.text, fileText("\t\t*MESH\n\t\t{\n"
                                 "\t\t\t*TIMEVALUE\t5\n"
                                 "\t\t\t*MESH_NUMVERTEX\t2\n"
                                 "\t\t\t*MESH_NUMFACES\t1\n"
                                 "\t\t\t*MESH_VERTEX_LIST\n\t\t\t{\n"
                                 "\t\t\t\t*MESH_VERTEX\t0\t1.000000\t2.000000\t3.000000\n"
                                 "\t\t\t\t*MESH_VERTEX\t1\t-0.500000\t0.250000\t0.000000\n"
                                 "\t\t\t}\n"
                                 "\t\t\t*MESH_FACE_LIST\n\t\t\t{\n"
                                 "\t\t\t\t*MESH_FACE\t   0\tA:   4\tB:   9\tC:   2\t*MESH_MTLID 3\n"
                                 "\t\t\t}\n"
                                 "\t\t\t*MESH_NORMALS\n\t\t\t{\n"
                                 "\t\t\t\t*MESH_FACENORMAL\t0\t0.000000\t0.000000\t1.000000\n"
                                 "\t\t\t\t\t*MESH_VERTEXNORMAL\t4\t0.500000\t0.000000\t0.000000\n"
                                 "\t\t\t\t\t*MESH_VERTEXNORMAL\t9\t0.000000\t0.500000\t0.000000\n"
                                 "\t\t\t\t\t*MESH_VERTEXNORMAL\t2\t0.000000\t0.000000\t0.500000\n"
                                 "\t\t\t}\n"
                                 "\t\t\t*BACKFACE_CULL\t1\n"
                                 "\t\t\t*MATERIAL_REF\t7\n"
                                 "\t\t}\n"));
    EXPECT_NE(run.console.find("Decompiling\tNODE_TM... M\nDecompiling \tMESH...\n\n"), std::string::npos)
        << run.console;
}

// Every list in its place: texture lists, two mapping channels (the first with other values in
// its reserved words), colours and normals.
TEST(Mesh, TextureListsChannelsAndColoursInTheirPlaces) {
    auto run = decompileBytes(fileWithMesh(testing_support::fullMeshBody(0xAAAAAAAA)));
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(run.text, fileText(testing_support::fullMeshText()));
}

// Without faces: empty texture and colour face lists, no normals block.
TEST(Mesh, NoFaces) {
    Bytes body =
        counts(0, 0, 0, 1, 1, 0).append(floats({0.5f, 0, 0})).i32(0).append(floats({0, 1, 0})).i32(3);
    auto run = decompileBytes(fileWithMesh(body));
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(run.text, fileText("\t\t*MESH\n\t\t{\n\t\t\t*TIMEVALUE\t0\n\t\t\t*MESH_NUMVERTEX\t0\n"
                                 "\t\t\t*MESH_NUMFACES\t0\n"
                                 "\t\t\t*MESH_VERTEX_LIST\n\t\t\t{\n\t\t\t}\n"
                                 "\t\t\t*MESH_FACE_LIST\n\t\t\t{\n\t\t\t}\n"
                                 "\t\t\t*MESH_NUMTVERTEX\t1\n"
                                 "\t\t\t*MESH_TVERTLIST\n\t\t\t{\n"
                                 "\t\t\t\t*MESH_TVERT\t0\t0.500000\t0.000000\t0.000000\n\t\t\t}\n"
                                 "\t\t\t*MESH_NUMTFACES\t0\n"
                                 "\t\t\t*MESH_TFACELIST\n\t\t\t{\n\t\t\t}\n"
                                 "\t\t\t*MESH_NUMCVERTEX\t1\n"
                                 "\t\t\t*MESH_CVERTLIST\n\t\t\t{\n"
                                 "\t\t\t\t*MESH_TVERT\t0\t0.000000\t1.000000\t0.000000\n\t\t\t}\n"
                                 "\t\t\t*MESH_CFACELIST\n\t\t\t{\n\t\t\t}\n"
                                 "\t\t\t*BACKFACE_CULL\t3\n\t\t\t*MATERIAL_REF\t0\n\t\t}\n"));
}

// Negative counts read nothing: empty lists, no optional blocks; a channel flag other than 1 is
// still a set flag.
TEST(Mesh, NegativeCountsAndOtherFlagValues) {
    const std::string emptyFrame =
        "\t\t*MESH\n\t\t{\n\t\t\t*TIMEVALUE\t-1\n\t\t\t*MESH_NUMVERTEX\t-2\n\t\t\t*MESH_NUMFACES\t-3\n"
        "\t\t\t*MESH_VERTEX_LIST\n\t\t\t{\n\t\t\t}\n\t\t\t*MESH_FACE_LIST\n\t\t\t{\n\t\t\t}\n";
    const std::string end = "\t\t\t*BACKFACE_CULL\t9\n\t\t\t*MATERIAL_REF\t-6\n\t\t}\n";
    struct Case {
        const char* what;
        Bytes channelPart;
        std::string channelText;
    };
    const Case cases[] = {
        {"no flag", ints({0}), ""},
        {"flag 7, count -1", ints({7, -1}), ""},
        {"flag -1, negative lists", ints({-1, 1, 4, -2, 0, -3, 0, 0, -2, -3}),
         "\t\t\t*MESH_MAPPINGCHANNEL\t4\n\t\t\t{\n\t\t\t\t*MESH_NUMTVERTEX\t-2\n"
         "\t\t\t\t*MESH_TVERTLIST\n\t\t\t\t{\n\t\t\t\t}\n\t\t\t\t*MESH_NUMTFACES\t-3\n"
         "\t\t\t\t*MESH_TFACELIST\n\t\t\t\t{\n\t\t\t\t}\n\t\t\t}\n"},
    };
    for (const Case& c : cases) {
        Bytes body = counts(-1, -2, -3, -4, -5, -6).append(c.channelPart).i32(9);
        auto run = decompileBytes(fileWithMesh(body));
        ASSERT_EQ(run.status, 0) << c.what << run.console;
        EXPECT_EQ(run.text, fileText(emptyFrame + c.channelText + end)) << c.what;
    }
}

TEST(Mesh, FaceNumbersAreSpaceSignedAndPadded) {
    const int faces = 10001;
    Bytes body = counts(0, 0, faces, 0, 0, 0);
    for (int i = 0; i < faces; ++i) body.i32(i).i32(-i).i32(0).i32(i % 3);
    body.i32(0);
    for (int i = 0; i < faces; ++i) body.zeros(48);
    body.i32(0);
    auto run = decompileBytes(fileWithMesh(body));
    ASSERT_EQ(run.status, 0) << run.console;
    for (const char* line : {"\t\t\t\t*MESH_FACE\t   0\tA:   0\tB:   0\tC:   0\t*MESH_MTLID 0\n",
                             "\t\t\t\t*MESH_FACE\t   7\tA:   7\tB:   -7\tC:   0\t*MESH_MTLID 1\n",
                             "\t\t\t\t*MESH_FACE\t 999\tA:   999\tB:   -999\tC:   0\t*MESH_MTLID 0\n",
                             "\t\t\t\t*MESH_FACE\t 1000\tA:   1000\tB:   -1000\tC:   0\t*MESH_MTLID 1\n",
                             "\t\t\t\t*MESH_FACE\t 10000\tA:   10000\tB:   -10000\tC:   0\t*MESH_MTLID 1\n",
                             "\t\t\t\t\t*MESH_VERTEXNORMAL\t-10000\t0.000000\t0.000000\t0.000000\n"})
        EXPECT_NE(run.text.find(line), std::string::npos) << line;
}

// A count larger than the file holds ends in the end-of-input error; it never sizes anything.
TEST(Mesh, CountsBeyondTheFileEndInTheEndOfInputError) {
    struct Case {
        const char* what;
        Bytes body;
        std::string console;
    };
    const Case cases[] = {
        {"vertices", counts(0, INT_MAX, 0, 0, 0, 0).append(floats({1, 2})),
         "Unexpected end of file at byte 156 while reading a *MESH_VERTEX value\n"},
        {"faces", counts(0, 0, INT_MAX, 0, 0, 0).append(ints({1, 2, 3, 4, 5})),
         "Unexpected end of file at byte 168 while reading a *MESH_FACE index\n"},
        {"texture vertices", counts(0, 0, 0, INT_MAX, 0, 0),
         "Unexpected end of file at byte 148 while reading a *MESH_TVERT value\n"},
        {"channels", counts(0, 0, 0, 0, 0, 0).i32(1).i32(INT_MAX),
         "Unexpected end of file at byte 156 while reading the *MESH_MAPPINGCHANNEL number\n"},
        {"channel list",
         counts(0, 0, 0, 0, 0, 0).append(ints({1, 1, 0, INT_MAX, 0, 5, 0, 0, 0, 0}).append(floats({1, 2}))),
         "Unexpected end of file at byte 196 while reading a channel *MESH_TVERT value\n"},
    };
    for (const Case& c : cases) {
        auto run = decompileBytes(fileWithMesh(c.body));
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_NE(run.console.find(c.console), std::string::npos) << c.what << "\n" << run.console;
    }
}

}  // namespace
