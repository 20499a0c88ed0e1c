// The scene decoder: the worked example byte for byte, strings, colours and truncation.
#include <gtest/gtest.h>

#include "tests/support/bytes.h"
#include "tests/support/run.h"

namespace {

using testing_support::binaryFile;
using testing_support::Bytes;
using testing_support::decompileBytes;

// The decoder puts this out before it reads the scene, so it is also the entire text after a scene
// that fails.
const std::string kHeader = "GMA\n*GABRIEL_ASCIIEXPORT\t1\n";

// The frames argument is four finished lines with their tabs and line breaks, while the name and
// the colours are bare values. A line break follows the closing brace.
std::string sceneText(const std::string& name, const std::string& frames, const std::string& bg,
                      const std::string& ambient) {
    return "*SCENE\n{\n\t*SCENE_FILENAME\t" + name + "\n" + frames + "\t*SCENE_BACKGROUND_STATIC\t" + bg +
           "\n\t*SCENE_AMBIENT_STATIC\t" + ambient + "\n}\n";
}

TEST(Scene, WorkedExampleByteForByte) {
    // The header is type 1, version 2 and size 0x1E, which is 30: a name of 4 + 2 bytes, four
    // integers of 4 and two colours of 4. The name's count of 2 covers the "x" and its NUL. The
    // frame values 0x64, 0x1E and 0xA0 print as 100, 30 and 160.
    const unsigned char bytes[] = {0x01, 0, 0,    0,    0x02, 0, 0, 0, 0x1E, 0, 0,    0,    0x02, 0,
                                   0,    0, 0x78, 0x00, 0,    0, 0, 0, 0x64, 0, 0,    0,    0x1E, 0,
                                   0,    0, 0xA0, 0,    0,    0, 0, 0, 0,    0, 0x19, 0x19, 0x19, 0};
    // The length is passed because the array is full of NUL bytes, and a view made from the
    // pointer alone would end at the first.
    auto input = binaryFile().raw(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
    auto run = decompileBytes(input.data);
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(run.text, kHeader +
                            "*SCENE\n{\n"
                            "\t*SCENE_FILENAME\tx\n"
                            "\t*SCENE_FIRSTFRAME\t0\n"
                            "\t*SCENE_LASTFRAME\t100\n"
                            "\t*SCENE_FRAMESPEED\t30\n"
                            "\t*SCENE_TICKSPERFRAME\t160\n"
                            "\t*SCENE_BACKGROUND_STATIC\t0x000000\n"
                            "\t*SCENE_AMBIENT_STATIC\t0x191919\n"
                            "}\n");
    EXPECT_EQ(run.console, "Decompiling GMI...\n\nDecompiling SCENE x...\n\nDecompiled sucessfully!\n");
}

struct SceneCase {
    const char* name;
    Bytes body;
    std::string text;
};

TEST(Scene, FieldForms) {
    const std::string frames =
        "\t*SCENE_FIRSTFRAME\t-5\n\t*SCENE_LASTFRAME\t-1\n\t*SCENE_FRAMESPEED\t-2147483648\n"
        "\t*SCENE_TICKSPERFRAME\t2147483647\n";
    // Puts the four frame fields between name and colours, in the order of the lines in frames.
    // The extremes of a 32-bit integer show that they are read as signed and printed unchanged.
    auto fields = [](Bytes b) { return b.i32(-5).i32(-1).i32(INT32_MIN).i32(INT32_MAX); };
    // "CountZeroIsEmpty" has a count with no bytes after it, not even a NUL. "EmbeddedNul" counts
    // five bytes, for which std::string needs the explicit length; the name ends at "ab", yet the
    // "cd" must be consumed too, or the frame values would be read from the wrong place.
    const SceneCase cases[] = {
        // The fourth colour byte carries nothing; digits are upper case.
        {"OneCharName", fields(Bytes().str("x")).rgb(0x0A, 0xFF, 0x00, 0x7F).rgb(1, 2, 3, 0xFF),
         sceneText("x", frames, "0x0AFF00", "0x010203")},
        {"EmptyName", fields(Bytes().str("")).rgb(0, 0, 0).rgb(0xAB, 0xCD, 0xEF),
         sceneText("", frames, "0x000000", "0xABCDEF")},
        {"CountZeroIsEmpty", fields(Bytes().u32(0)).rgb(0, 0, 0).rgb(0, 0, 0),
         sceneText("", frames, "0x000000", "0x000000")},
        {"NameWithSpaces", fields(Bytes().str("my scene.max")).rgb(0, 0, 0).rgb(0, 0, 0),
         sceneText("my scene.max", frames, "0x000000", "0x000000")},
        // The text is what precedes the first NUL.
        {"EmbeddedNul", fields(Bytes().u32(5).raw(std::string("ab\0cd", 5))).rgb(0, 0, 0).rgb(0, 0, 0),
         sceneText("ab", frames, "0x000000", "0x000000")},
    };
    for (const SceneCase& c : cases) {
        auto input = binaryFile().chunk(gmf::ChunkType::SCENE, c.body);
        auto run = decompileBytes(input.data);
        EXPECT_EQ(run.status, 0) << c.name;
        EXPECT_EQ(run.text, kHeader + c.text) << c.name;
    }
}

TEST(Scene, SizeFieldIsNotUsed) {
    Bytes body = Bytes().str("x").i32(0).i32(1).i32(2).i32(3).rgb(0, 0, 0).rgb(0, 0, 0);
    auto right = decompileBytes(binaryFile().chunk(gmf::ChunkType::SCENE, body).data);
    // The body is 30 bytes long, so a decoder that skipped ahead or set a limit by the 9999 would
    // give another result.
    auto wrong = decompileBytes(binaryFile().header(gmf::ChunkType::SCENE, 9999).append(body).data);
    EXPECT_EQ(right.status, 0);
    EXPECT_EQ(right.text, wrong.text);
}

TEST(Scene, TruncationAnywhereIsAnErrorNamingTheFieldAndOffset) {
    Bytes full = binaryFile().chunk(
        gmf::ChunkType::SCENE, Bytes().str("name").i32(0).i32(1).i32(2).i32(3).rgb(1, 2, 3).rgb(4, 5, 6));
    struct Cut {
        std::size_t keep;
        std::string line;
    };
    // The file's opening takes 7 bytes and the chunk header 12, so the name's count is at 19, its
    // five bytes at 23, the first frame at 28 and the last colour at 48 of 52. The offset reported
    // is where the failed read began, not where the input ended: with 26 bytes kept it is 23.
    const Cut cuts[] = {
        {16, "Unexpected end of file at byte 7 while reading the SCENE chunk header"},
        {19, "Unexpected end of file at byte 19 while reading *SCENE_FILENAME"},
        {26, "Unexpected end of file at byte 23 while reading *SCENE_FILENAME"},
        {30, "Unexpected end of file at byte 28 while reading *SCENE_FIRSTFRAME"},
        {full.size() - 1, "Unexpected end of file at byte 48 while reading *SCENE_AMBIENT_STATIC"},
    };
    for (const Cut& cut : cuts) {
        auto run = decompileBytes(std::string_view(full.data).substr(0, cut.keep));
        EXPECT_EQ(run.status, 1) << cut.keep;
        EXPECT_NE(run.console.find(cut.line + "\n"), std::string::npos) << run.console;
        // A failure raises exactly one message, and the lines below index it, so a wrong number
        // has to stop the test here.
        ASSERT_EQ(run.ui.messages().size(), 1u);
        EXPECT_EQ(run.ui.messages()[0].caption, "Decompilation unsuccessfull!");
        EXPECT_EQ(run.ui.messages()[0].icon, gmf::Icon::Warning);
        // Nothing of a block is written before all of its fields are read.
        EXPECT_EQ(run.text, kHeader) << cut.keep;
    }
}

TEST(Scene, HugeStringCountIsAnErrorNotAnAllocation) {
    // The count claims nearly 4 GiB while three bytes follow, so it has to be held against what is
    // left of the input before memory is set aside for it.
    auto input = binaryFile().header(gmf::ChunkType::SCENE, 0).u32(0xFFFFFFF0u).raw("abc");
    auto run = decompileBytes(input.data);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.console.find("while reading *SCENE_FILENAME"), std::string::npos);
}

}  // namespace
