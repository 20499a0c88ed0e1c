// Geometry models through both programs: a generated mesh of more than 100,000 faces whose held
// sections are far beyond any fixed buffer.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "tests/support/bytes.h"
#include "tests/support/run.h"

namespace {

using namespace testing_support;

// Where two byte strings part.
std::string firstDifference(const std::string& got, const std::string& want) {
    std::size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size()) +
           ", first difference at " + std::to_string(i) + ": " + hex(got.substr(i, 16)) + " / " +
           hex(want.substr(i, 16));
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Multiples of 1/16 below 126, and their quarters, print exactly in six decimals and parse back
// to themselves.
float value(std::size_t i, int salt) {
    return static_cast<float>(static_cast<int>((i * 7919 + static_cast<std::size_t>(salt) * 104729) % 4001) -
                              2000) /
           16.0f;
}

struct Sizes {
    int vertices, faces, tverts, cverts;
    int channelTverts[2], channelTfaces[2];
};

// The mesh chunk as belmire writes it: flag 1 with the channel records' reserved words 0, 0, 0,
// then the counts again.
Bytes generatedMesh(const Sizes& s) {
    Bytes b;
    b.i32(0).i32(s.vertices).i32(s.faces).i32(s.tverts).i32(s.cverts).i32(3);
    for (int i = 0; i < s.vertices * 3; ++i) b.f32(value(i, 1));
    for (int i = 0; i < s.faces; ++i)
        b.i32(i % s.vertices).i32((i + 1) % s.vertices).i32((i * 3) % s.vertices).i32(i % 5);
    for (int i = 0; i < s.tverts * 3; ++i) b.f32(value(i, 2));
    for (int i = 0; i < s.faces * 3; ++i) b.i32(i % s.tverts);
    b.i32(1).i32(2);
    for (int c = 0; c < 2; ++c) {
        const int t = s.channelTverts[c], f = s.channelTfaces[c];
        b.i32(c + 2).i32(t).i32(0).i32(f).i32(0).i32(0).i32(t).i32(f);
        for (int i = 0; i < t * 3; ++i) b.f32(value(i, 3 + c));
        for (int i = 0; i < f * 3; ++i) b.i32((i * 13) % t);
    }
    for (int i = 0; i < s.cverts * 3; ++i) b.f32(value(i, 5) / 4.0f);
    for (int i = 0; i < s.faces * 3; ++i) b.i32((i * 7) % s.cverts);
    for (int i = 0; i < s.faces * 12; ++i) b.f32(value(i, 6) / 4.0f);
    b.i32(1);
    return Bytes().chunk(gmf::ChunkType::MESH, b);
}

std::string generatedModel(const Sizes& s) {
    Bytes tm = Bytes().str("Big");
    for (int i = 0; i < 12; ++i) tm.f32(value(i, 7));
    Bytes object = Bytes().chunk(
        gmf::ChunkType::GEOMOBJECT,
        Bytes().str("Big").str("Root").u8(1).chunk(gmf::ChunkType::NODE_TM, tm).append(generatedMesh(s)));
    return binaryFile(3)
        .append(modelTypeChunk())
        .append(sceneChunk("big.max"))
        .chunk(gmf::ChunkType::MATERIAL_LIST, Bytes().i32(0))
        .chunk(gmf::ChunkType::OBJECT_LIST, Bytes().i32(1).append(object))
        .data;
}

TEST(GeometryRoundTrip, GeneratedMeshOfMoreThanAHundredThousandFacesBothWays) {
    // Normals, colour data and both channels' lists are each far beyond 128000 bytes.
    const Sizes sizes{60000, 120000, 40000, 11000, {20000, 15000}, {120000, 12000}};
    const std::string binary = generatedModel(sizes);

    // Binary to text to binary.
    DecompileRun text = decompileBytes(binary);
    ASSERT_EQ(text.status, 0) << text.console;
    EXPECT_EQ(count(text.text, "*MESH_FACENORMAL\t"), 120000u);
    EXPECT_NE(text.text.find("\t\t\t\t*MESH_FACE\t 119999\tA:   59999\tB:   0\t"), std::string::npos);
    CompileRun compiled = compileText(text.text);
    ASSERT_EQ(compiled.status, 0) << (compiled.ui.messages().empty() ? "" : compiled.ui.messages()[0].text);
    EXPECT_TRUE(compiled.ui.questions().empty());
    // The lists read in parts hold ardune's lines, which warn of nothing; the model's parent and
    // material reference name nothing that it holds.
    ASSERT_EQ(compiled.warningList.size(), 2u) << compiled.warnings;
    EXPECT_NE(compiled.warningList[0].find("warning: *MATERIAL_REF 3 names a material"), std::string::npos);
    EXPECT_NE(compiled.warningList[1].find("warning: *NODE_PARENT Root names no object"), std::string::npos);
    EXPECT_TRUE(compiled.binary == binary) << firstDifference(compiled.binary, binary);

    // Text to binary to text.
    DecompileRun back = decompileBytes(compiled.binary);
    ASSERT_EQ(back.status, 0) << back.console;
    EXPECT_TRUE(back.text == text.text);
}

}  // namespace

// The programs as processes with one worker, a few, and more than the lists have parts: the
// same bytes every time.
TEST(GeometryRoundTrip, SameBytesWithAnyWorkerCount) {
    const Sizes sizes{70000, 130000, 40000, 11000, {20000, 15000}, {90000, 12000}};
    const std::string binary = generatedModel(sizes);
    DecompileRun text = decompileBytes(binary);
    ASSERT_EQ(text.status, 0) << text.console;
    TempDir dir;
    writeFile(dir.path("in.gmf"), binary);
    for (const char* jobs : {"1", "2", "5", "40"}) {
        const std::string textPath = dir.path(std::string("text-") + jobs + ".gmf");
        ProcessResult a = runProcess(GMF_ARDUNE_EXE, {"-q", "-j", jobs, dir.path("in.gmf"), textPath});
        ASSERT_EQ(a.status, 0) << jobs << ": " << a.err;
        EXPECT_TRUE(readTextFile(textPath) == text.text) << "ardune -j " << jobs;
        const std::string binaryPath = dir.path(std::string("binary-") + jobs + ".gmf");
        ProcessResult b = runProcess(GMF_BELMIRE_EXE, {"--yes", "-j", jobs, textPath, binaryPath});
        ASSERT_EQ(b.status, 0) << jobs << ": " << b.err;
        const std::string back = readFile(binaryPath);
        EXPECT_TRUE(back == binary) << "belmire -j " << jobs << ": " << firstDifference(back, binary);
    }
}
