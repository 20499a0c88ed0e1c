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

std::string compiled(const std::string& text) {
    Fragment f(text);
    EXPECT_EQ(belmire::readGeoMesh(f.c), 0);
    EXPECT_TRUE(f.c.in.atEnd());
    EXPECT_TRUE(f.ui.events.empty());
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
    // Ten lines short of the count: the rest are zeros, as line after line.
    EXPECT_EQ(compiled(vertexBlock(kEntries, [](int i) { return i < kEntries - 10 ? vertexLine(i) : ""; })),
              hex(vertexBytes(kEntries, kEntries - 10).data));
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
