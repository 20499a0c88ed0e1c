// Long lists are read in parts on several threads when their lines have ardune's shape; any other
// list gives what reading it line after line gives: the same bytes, the same zeros, the same boxes.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "belmire/compiler.h"
#include "platform/threads/thread_pool.h"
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
    belmire::readGeoMesh(f.c);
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
    // Lines much longer after the first ones: the parts, laid out by the first lines, reach only
    // part of the way, and the rest is read line after line.
    Fragment longer(vertexBlock(kEntries, [](int i) {
        if (i < 200)
            return "\t\t\t\t*MESH_VERTEX\t" + std::to_string(i) + "\t" + std::to_string(i) + "\t" +
                   std::to_string(-i) + "\t" + std::to_string(i % 7) + "\n";
        return vertexLine(i).insert(vertexLine(i).size() - 1, 60, ' ');
    }));
    belmire::readGeoMesh(longer.c);
    EXPECT_EQ(hex(longer.bytes()), whole);
    if (gmf::ThreadPool::instance().concurrency() >= 2) {
        EXPECT_EQ(longer.c.listsReadInParts, 1u);
    }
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

// The shortest forms that ardune writes with exact floats (exponents, up to nine digits,
// subnormals, the largest floats) are read in parts like six decimals, not left to the reading
// line after line; so is a list with an entry over two lines, which gives the same bytes.
TEST(MeshListParts, ShortestFloatFormsAreReadInParts) {
    if (gmf::ThreadPool::instance().concurrency() < 2) GTEST_SKIP() << "parts need two threads";
    const float fixed[] = {
        1e-07f,     -3.4028235e+38f, 1e-45f,      -1.1754942e-38f, 0.33333334f,
        123456.79f, -0.0f,           16777216.0f, 2.5e-10f,        std::numeric_limits<float>::infinity()};
    std::vector<float> values(std::begin(fixed), std::end(fixed));
    for (std::uint64_t state = 0x5EED; values.size() < 3u * kEntries;) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        const float v = std::bit_cast<float>(static_cast<std::uint32_t>(state >> 32));
        if (!std::isnan(v)) values.push_back(v);  // "nan" keeps no payload
    }
    auto shortest = [](float v) {
        char text[32];
        return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
    };
    auto line = [&](int i) {
        const std::size_t at = 3 * static_cast<std::size_t>(i);
        return "\t\t\t\t*MESH_VERTEX\t" + std::to_string(i) + "\t" + shortest(values[at]) + "\t" +
               shortest(values[at + 1]) + "\t" + shortest(values[at + 2]) + "\n";
    };
    Bytes body;
    body.i32(0).i32(kEntries).i32(0).i32(0).i32(0).i32(0);
    for (float v : values) body.f32(v);
    body.i32(0).i32(0);
    const std::string want = hex(Bytes().chunk(gmf::ChunkType::MESH, body).data);

    Fragment inParts(vertexBlock(kEntries, line));
    belmire::readGeoMesh(inParts.c);
    EXPECT_EQ(inParts.c.listsReadInParts, 1u);
    EXPECT_EQ(hex(inParts.bytes()), want);

    Fragment twoLines(vertexBlock(kEntries, [&](int i) {
        std::string l = line(i);
        if (i == 10 || i == 60000) l[l.rfind('\t')] = '\n';
        return l;
    }));
    belmire::readGeoMesh(twoLines.c);
    EXPECT_EQ(twoLines.c.listsReadInParts, 1u);
    EXPECT_EQ(hex(twoLines.bytes()), want);
}

}  // namespace
