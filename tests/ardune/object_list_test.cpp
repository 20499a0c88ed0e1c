// The object list frame and its dispatch, the geometry object and the node transform.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ardune/decompiler.h"
#include "tests/support/bytes.h"
#include "tests/support/run.h"

namespace {

using testing_support::binaryFile;
using testing_support::Bytes;
using testing_support::decompileBytes;
using testing_support::sceneChunk;

const std::string kHeader = "GMA\n*GABRIEL_ASCIIEXPORT\t1\n";
const std::string kConsoleStart = "Decompiling GMI...\n\n";
const std::string kConsoleEnd = "Decompiled sucessfully!\n";

Bytes nodeTm(std::optional<std::string_view> name, std::size_t zerosBefore = 0) {
    Bytes body = Bytes().opt(name);
    const float values[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 0, 2};
    for (float v : values) body.f32(v);
    return Bytes().zeros(zerosBefore).chunk(gmf::ChunkType::NODE_TM, body);
}

// The worked example: Box, identity rotation, translation (5, 0, 2), at n = 2.
const std::string kBoxTmText =
    "\t\t*NODE_TM\n"
    "\t\t{\n"
    "\t\t\t*NODE_NAME\tBox\n"
    "\t\t\t*TM_ROW0 1.000000\t0.000000\t0.000000\n"
    "\t\t\t*TM_ROW1 0.000000\t1.000000\t0.000000\n"
    "\t\t\t*TM_ROW2 0.000000\t0.000000\t1.000000\n"
    "\t\t\t*TM_ROW3 5.000000\t0.000000\t2.000000\n"
    "\t\t}\n";

// No vertices, no faces, no optional parts.
Bytes emptyMesh() {
    return Bytes().chunk(gmf::ChunkType::MESH,
                         Bytes().i32(0).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0));
}

const std::string kEmptyMeshText =
    "\t\t*MESH\n\t\t{\n\t\t\t*TIMEVALUE\t0\n\t\t\t*MESH_NUMVERTEX\t0\n\t\t\t*MESH_NUMFACES\t0\n"
    "\t\t\t*MESH_VERTEX_LIST\n\t\t\t{\n\t\t\t}\n\t\t\t*MESH_FACE_LIST\n\t\t\t{\n\t\t\t}\n"
    "\t\t\t*BACKFACE_CULL\t0\n\t\t\t*MATERIAL_REF\t0\n\t\t}\n";

Bytes geomObject(std::optional<std::string_view> name, std::optional<std::string_view> parent = std::nullopt,
                 std::uint8_t shadeVerts = 1, std::size_t zerosBeforeTm = 0) {
    return Bytes().chunk(gmf::ChunkType::GEOMOBJECT, Bytes()
                                                         .opt(name)
                                                         .opt(parent)
                                                         .u8(shadeVerts)
                                                         .append(nodeTm("Box", zerosBeforeTm))
                                                         .append(emptyMesh()));
}

std::string geomObjectText(const std::string& name, const std::string& fieldLines) {
    return "\t*GEOMOBJECT\n\t{\n\t\t*NODE_NAME\t" + name + "\n" + fieldLines + kBoxTmText + kEmptyMeshText +
           "\t}\n";
}

std::string geomConsole(const std::string& name) {
    return "Decompiling GEOMOBJECT " + name + "...\nDecompiling\tNODE_TM... Box\nDecompiling \tMESH...\n\n";
}

Bytes objectList(std::int32_t count, const Bytes& objects) {
    return Bytes().chunk(gmf::ChunkType::OBJECT_LIST, Bytes().i32(count).append(objects));
}

std::string objectListText(std::int32_t count, const std::string& blocks) {
    return "*OBJECT_LIST\n{\n\t*OBJECT_COUNT\t" + std::to_string(count) + "\n" + blocks + "}";
}

TEST(ObjectList, EmptyOrNegativeCountGivesTheFrameOnly) {
    // No line break after the closing brace.
    auto run = decompileBytes(binaryFile().append(objectList(0, Bytes())).data);
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(run.text, kHeader + "*OBJECT_LIST\n{\n\t*OBJECT_COUNT\t0\n}");
    EXPECT_EQ(run.console, kConsoleStart + kConsoleEnd);

    auto negative = decompileBytes(binaryFile().append(objectList(-3, Bytes())).data);
    ASSERT_EQ(negative.status, 0) << negative.console;
    EXPECT_EQ(negative.text, kHeader + "*OBJECT_LIST\n{\n\t*OBJECT_COUNT\t-3\n}");
}

TEST(ObjectList, ChildOfUnknownKindEndsTheListAndTheDriverGoesOnWithIt) {
    const Bytes first = geomObject("A");
    const Bytes last = geomObject("C");

    // A scene in second place: the list closes, and the driver decodes the scene at top level
    // and then stops at the third object, which is no top-level kind.
    auto run = decompileBytes(
        binaryFile().append(objectList(3, Bytes().append(first).append(sceneChunk()).append(last))).data);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.text,
              kHeader + objectListText(3, geomObjectText("A", "\t\t*NODE_SHADEVERTS\t1\n")) +
                  "*SCENE\n{\n\t*SCENE_FILENAME\tx\n\t*SCENE_FIRSTFRAME\t0\n\t*SCENE_LASTFRAME\t100\n"
                  "\t*SCENE_FRAMESPEED\t30\n\t*SCENE_TICKSPERFRAME\t160\n"
                  "\t*SCENE_BACKGROUND_STATIC\t0x000000\n\t*SCENE_AMBIENT_STATIC\t0x191919\n}\n");
    EXPECT_EQ(run.console, kConsoleStart + geomConsole("A") + "Decompiling SCENE x...\n\n" +
                               "Object type unknown!\n02 00 00 00 04 00 00 00 \n");

    // A known type with another version is not recognised either.
    Bytes otherVersion = Bytes().header({2, 3, "", gmf::SizeRule::Length}, 0);
    auto stale =
        decompileBytes(binaryFile().append(objectList(2, Bytes().append(first).append(otherVersion))).data);
    EXPECT_EQ(stale.status, 1);
    EXPECT_EQ(stale.text, kHeader + objectListText(2, geomObjectText("A", "\t\t*NODE_SHADEVERTS\t1\n")));
    EXPECT_EQ(stale.console,
              kConsoleStart + geomConsole("A") + "Object type unknown!\n02 00 00 00 03 00 00 00 \n");
}

TEST(GeomObject, ParentLineAndShadingFlag) {
    struct Case {
        std::optional<std::string_view> parent;
        std::uint8_t shadeVerts;
        std::string lines;
    };
    const Case cases[] = {
        {"Root", 1, "\t\t*NODE_PARENT\tRoot\n\t\t*NODE_SHADEVERTS\t1\n"},
        // No parent: four zero bytes and no line; the next byte is the flag, whatever it holds.
        {std::nullopt, 255, "\t\t*NODE_SHADEVERTS\t-1\n"},
        {std::nullopt, 0x80, "\t\t*NODE_SHADEVERTS\t-128\n"},
        {std::nullopt, 0, "\t\t*NODE_SHADEVERTS\t0\n"},
        {"", 2, "\t\t*NODE_PARENT\t\n\t\t*NODE_SHADEVERTS\t2\n"},
    };
    for (const Case& c : cases) {
        auto run = decompileBytes(
            binaryFile().append(objectList(1, geomObject("Box", c.parent, c.shadeVerts))).data);
        ASSERT_EQ(run.status, 0) << c.lines << run.console;
        EXPECT_EQ(run.text, kHeader + objectListText(1, geomObjectText("Box", c.lines))) << c.lines;
        EXPECT_EQ(run.console, kConsoleStart + geomConsole("Box") + kConsoleEnd);
    }
}

TEST(GeomObject, AbsentAndStoredNullName) {
    auto absent = decompileBytes(binaryFile().append(objectList(1, geomObject(std::nullopt))).data);
    ASSERT_EQ(absent.status, 0) << absent.console;
    EXPECT_EQ(absent.text,
              kHeader + objectListText(1, geomObjectText("(null)", "\t\t*NODE_SHADEVERTS\t1\n")));
    EXPECT_EQ(absent.console,
              kConsoleStart +
                  "Decompiling GEOMOBJECT...\nDecompiling\tNODE_TM... Box\nDecompiling \tMESH...\n\n" +
                  kConsoleEnd);

    auto stored = decompileBytes(binaryFile().append(objectList(1, geomObject("(null)"))).data);
    EXPECT_EQ(stored.text, absent.text);
    EXPECT_EQ(stored.console, kConsoleStart + geomConsole("(null)") + kConsoleEnd);
}

TEST(GeomObject, InputEndingInsideTheObjectIsReported) {
    const std::string whole = binaryFile().append(objectList(1, geomObject("Box", "Root"))).data;
    // Cut inside the parent name, inside the transform and inside the mesh.
    const std::size_t meshStart = whole.size() - emptyMesh().size();
    const std::size_t tmStart = meshStart - nodeTm("Box").size();
    const std::size_t cuts[] = {tmStart - 4, tmStart + 30, meshStart + 20, whole.size() - 1};
    for (std::size_t cut : cuts) {
        auto run = decompileBytes(whole.substr(0, cut));
        EXPECT_EQ(run.status, 1) << cut;
        EXPECT_NE(run.console.find("Unexpected end of file at byte "), std::string::npos) << run.console;
        ASSERT_EQ(run.ui.messages().size(), 1u);
        EXPECT_EQ(run.ui.messages()[0].text, "Error! The file ends inside a chunk!\n");
    }
}

TEST(NodeTM, ZeroBytesBeforeTheChunkLeaveNoTrace) {
    for (std::size_t zeros : {0u, 1u, 3u, 17u}) {
        auto run = decompileBytes(
            binaryFile().append(objectList(1, geomObject("Box", std::nullopt, 1, zeros))).data);
        ASSERT_EQ(run.status, 0) << zeros << run.console;
        EXPECT_EQ(run.text, kHeader + objectListText(1, geomObjectText("Box", "\t\t*NODE_SHADEVERTS\t1\n")))
            << zeros;
    }
}

// The transform alone, at any indentation: text and progress line (its bytes are read with the
// objects above).
struct TmRun {
    std::string text, console;
};
TmRun writeTm(std::optional<std::string_view> name, int indent) {
    model::NodeTM tm;
    tm.name = name;
    const float values[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 0, 2};
    for (int i = 0; i < 12; ++i) tm.rows[i / 3][i % 3] = values[i];
    TmRun run;
    {
        ardune::TextWriter out([&](std::string_view s) { run.text.append(s); });
        ardune::TextWriter console([&](std::string_view s) { run.console.append(s); });
        ardune::Decompiler d(out, console, false);
        ardune::nodeTmProgress(console, tm.name, indent);
        ardune::decompileNodeTM(d, tm, indent);
    }
    return run;
}

TEST(NodeTM, WorkedExampleAtEachIndentation) {
    TmRun two = writeTm("Box", 2);
    EXPECT_EQ(two.text, kBoxTmText);
    EXPECT_EQ(two.console, "Decompiling\tNODE_TM... Box\n");

    TmRun four = writeTm("Box", 4);
    EXPECT_EQ(four.text,
              "\t\t\t\t*NODE_TM\n\t\t\t\t{\n\t\t\t\t\t*NODE_NAME\tBox\n"
              "\t\t\t\t\t*TM_ROW0 1.000000\t0.000000\t0.000000\n"
              "\t\t\t\t\t*TM_ROW1 0.000000\t1.000000\t0.000000\n"
              "\t\t\t\t\t*TM_ROW2 0.000000\t0.000000\t1.000000\n"
              "\t\t\t\t\t*TM_ROW3 5.000000\t0.000000\t2.000000\n\t\t\t\t}\n");
    EXPECT_EQ(four.console, "Decompiling\t\t\tNODE_TM... Box\n");

    TmRun absent = writeTm(std::nullopt, 1);
    EXPECT_EQ(absent.text.substr(0, 33), "\t*NODE_TM\n\t{\n\t\t*NODE_NAME\t(null)\n");
    EXPECT_EQ(absent.console, "DecompilingNODE_TM...\n");
}

TEST(NodeTM, RowsComeInStoredOrder) {
    Bytes body = Bytes().opt("N");
    for (int i = 1; i <= 12; ++i) body.f32(static_cast<float>(i) / 4);
    Bytes object = Bytes().chunk(
        gmf::ChunkType::GEOMOBJECT,
        Bytes().opt("Box").opt(std::nullopt).u8(1).chunk(gmf::ChunkType::NODE_TM, body).append(emptyMesh()));
    auto run = decompileBytes(binaryFile().append(objectList(1, object)).data);
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_NE(run.text.find("\t\t*NODE_TM\n\t\t{\n\t\t\t*NODE_NAME\tN\n"
                            "\t\t\t*TM_ROW0 0.250000\t0.500000\t0.750000\n"
                            "\t\t\t*TM_ROW1 1.000000\t1.250000\t1.500000\n"
                            "\t\t\t*TM_ROW2 1.750000\t2.000000\t2.250000\n"
                            "\t\t\t*TM_ROW3 2.500000\t2.750000\t3.000000\n\t\t}\n"),
              std::string::npos)
        << run.text;
}

}  // namespace
