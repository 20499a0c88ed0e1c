// Long lists are read in parts on several threads when their lines have ardune's shape; any other
// list gives what reading it line after line gives: the same bytes, the same zeros, the same boxes.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "belmire/compiler.h"
#include "tests/support/bytes.h"
#include "tests/support/run.h"

namespace {

using belmire::CompileAborted;
using testing_support::Bytes;
using testing_support::Fragment;
using testing_support::hex;

constexpr int kEntries = 100000;  // enough for parts on any machine with two cores

std::string number(int v) {
    return std::to_string(v) + ".000000";
}

// The mesh block with a vertex list of count entries whose lines come from line(i), and its bytes.
std::string vertexBlock(int count, const std::function<std::string(int)>& line,
                        const std::string& after = "}\n") {
    std::string text = "\t\t*MESH\n\t\t{\n\t\t\t*TIMEVALUE\t0\n\t\t\t*MESH_NUMVERTEX\t" +
                       std::to_string(count) +
                       "\n\t\t\t*MESH_NUMFACES\t0\n\t\t\t*MESH_VERTEX_LIST\n\t\t\t{\n";
    for (int i = 0; i < count; ++i) text += line(i);
    return text + "\t\t\t" + after + "\t\t\t*MESH_FACE_LIST\n\t\t\t{\n\t\t\t}\n\t\t}\n\t}\n";
}
std::string vertexLine(int i) {
    return "\t\t\t\t*MESH_VERTEX\t" + std::to_string(i) + "\t" + number(i) + "\t" + number(-i) + "\t" +
           number(i % 7) + "\n";
}
Bytes vertexBytes(int count, int given) {
    Bytes body;
    body.i32(0).i32(count).i32(0).i32(0).i32(0).i32(0);
    for (int i = 0; i < given; ++i) body.f32(float(i)).f32(float(-i)).f32(float(i % 7));
    body.zeros(std::size_t(count - given) * 12).i32(0).i32(0);
    return Bytes().chunk(gmf::ChunkType::MESH, body);
}

// The bytes of the block, answering Yes to the questions, which must be those given.
std::string compiled(const std::string& text, const std::vector<std::string>& questions = {}) {
    Fragment f(text);
    f.ui.defaultAnswer = true;
    EXPECT_EQ(belmire::readGeoMesh(f.c), 0);
    EXPECT_TRUE(f.c.in.atEnd());
    std::vector<std::string> asked;
    for (const auto& e : f.ui.events) asked.push_back(e.text);
    EXPECT_EQ(asked, questions);
    return hex(f.bytes());
}

TEST(MeshListParts, SameBytesWhateverTheLinesLookLike) {
    const std::string whole = hex(vertexBytes(kEntries, kEntries).data);
    EXPECT_EQ(compiled(vertexBlock(kEntries, vertexLine)), whole);
    // One entry over two lines, and one with its words apart by blanks: the same entries.
    EXPECT_EQ(compiled(vertexBlock(kEntries,
                                   [](int i) {
                                       if (i == 50001)
                                           return "*MESH_VERTEX 50001 50001\n\t\t-50001 " + number(i % 7) +
                                                  "\n";
                                       if (i == 70000)
                                           return std::string("   *MESH_VERTEX  70000 70000.0   -70000  0\n");
                                       return vertexLine(i);
                                   })),
              whole);
    // Ten lines short of the count: asked about, and then the rest are zeros, as line after line.
    EXPECT_EQ(
        compiled(
            vertexBlock(kEntries, [](int i) { return i < kEntries - 10 ? vertexLine(i) : ""; }),
            {"readGeoMesh(): *MESH_VERTEX_LIST holds 99990 of its 100000 entries! Ignore and continue?"}),
        hex(vertexBytes(kEntries, kEntries - 10).data));
}

// Lists long enough for parts whose counts lie: the same questions and failures as line after
// line, and under Yes the same bytes.
TEST(MeshListParts, CountsThatLieAreFoundAsLineAfterLine) {
    // A line deleted in the middle: the entries after it move up, the last is zeros.
    Bytes shifted;
    shifted.i32(0).i32(kEntries).i32(0).i32(0).i32(0).i32(0);
    for (int i = 0; i < kEntries; ++i)
        if (i != 50000) shifted.f32(float(i)).f32(float(-i)).f32(float(i % 7));
    shifted.zeros(12).i32(0).i32(0);
    EXPECT_EQ(
        compiled(
            vertexBlock(kEntries, [](int i) { return i == 50000 ? "" : vertexLine(i); }),
            {"readGeoMesh(): *MESH_VERTEX_LIST holds 99999 of its 100000 entries! Ignore and continue?"}),
        hex(Bytes().chunk(gmf::ChunkType::MESH, shifted).data));

    // A line added: no question, the failure at the brace says how many there are.
    Fragment f(vertexBlock(kEntries,
                           [](int i) { return i == 50000 ? vertexLine(i) + vertexLine(i) : vertexLine(i); }));
    EXPECT_THROW(belmire::readGeoMesh(f.c), CompileAborted);
    ASSERT_FALSE(f.ui.events.empty());
    EXPECT_EQ(f.ui.events[0].text,
              "readGeoMesh(): *MESH_VERTEX_LIST holds 100001 entries, more than its 100000!\n"
              "closeBracket(): Expected closing bracket, found *MESH_VERTEX instead!\n");

    // The normals, four lines an entry, with one line less and one more.
    constexpr int kFaces = 70000;
    auto normalsBlock = [](const std::function<std::string(int)>& lines) {
        std::string text =
            "\t\t*MESH\n\t\t{\n\t\t\t*TIMEVALUE\t0\n\t\t\t*MESH_NUMVERTEX\t0\n"
            "\t\t\t*MESH_NUMFACES\t" +
            std::to_string(kFaces) + "\n\t\t\t*MESH_NORMALS\n\t\t\t{\n";
        for (int i = 0; i < kFaces; ++i) text += lines(i);
        return text + "\t\t\t}\n\t\t}\n\t}\n";
    };
    auto normal = [](int i) {
        std::string v = "\t" + number(i) + "\t0.500000\t-1.000000\n";
        return "\t\t\t\t*MESH_FACENORMAL\t" + std::to_string(i) + v + "\t\t\t\t\t*MESH_VERTEXNORMAL\t0" + v +
               "\t\t\t\t\t*MESH_VERTEXNORMAL\t1" + v + "\t\t\t\t\t*MESH_VERTEXNORMAL\t2" + v;
    };
    const std::string noFaces =
        "readGeoMesh(): *MESH_FACE_LIST is missing, but the mesh needs 70000 entries "
        "(*MESH_NUMFACES 70000)! Ignore and continue?";
    compiled(normalsBlock(normal), {noFaces});
    compiled(
        normalsBlock([&](int i) {
            std::string lines = normal(i);
            return i == 100 ? lines.substr(0, lines.rfind("\t\t\t\t\t*MESH_VERTEXNORMAL")) : lines;
        }),
        {"readGeoMesh(): *MESH_NORMALS holds 69999 of its 70000 entries! Ignore and continue?", noFaces});
    Fragment more(normalsBlock([&](int i) { return i == 100 ? normal(i) + normal(i) : normal(i); }));
    EXPECT_THROW(belmire::readGeoMesh(more.c), CompileAborted);
    ASSERT_FALSE(more.ui.events.empty());
    EXPECT_EQ(more.ui.events[0].text,
              "readGeoMesh(): *MESH_NORMALS holds 70001 entries, more than its 70000!\n"
              "closeBracket(): Expected closing bracket, found *MESH_FACENORMAL instead!\n");
}

TEST(MeshListParts, ALineThatDoesNotFitStopsTheListAsLineAfterLine) {
    Fragment f(vertexBlock(kEntries, [](int i) {
        return i == 60000 ? std::string("\t\t\t\t*MESH_VERTEX\t60000\t1.0\tjunk\t2.0\n") : vertexLine(i);
    }));
    EXPECT_THROW(belmire::readGeoMesh(f.c), CompileAborted);
    ASSERT_FALSE(f.ui.events.empty());
    EXPECT_EQ(f.ui.events[0].text, "closeBracket(): Expected closing bracket, found junk instead!\n");
}

TEST(MeshListParts, AListThatEndsTheTextAbortsAsLineAfterLine) {
    std::string text = vertexBlock(kEntries, vertexLine);
    text.resize(text.find("\t\t\t}\n\t\t\t*MESH_FACE_LIST"));
    Fragment f(text);
    EXPECT_THROW(belmire::readGeoMesh(f.c), CompileAborted);
    ASSERT_FALSE(f.ui.events.empty());
    EXPECT_EQ(f.ui.events[0].text.rfind("Unexpected end of file: expected", 0), 0u) << f.ui.events[0].text;
}

}  // namespace
