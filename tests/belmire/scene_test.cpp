// The header and the scene block, and their round trip with the decompiler.
#include <gtest/gtest.h>

#include "ardune/decompiler.h"
#include "belmire/compiler.h"
#include "tests/support/bytes.h"
#include "tests/support/run.h"

namespace {

using testing_support::Bytes;
using testing_support::decompileBytes;
using testing_support::Fragment;
using testing_support::hex;

const std::string kScene =
    "*SCENE\n{\n\t*SCENE_FILENAME\tmy scene.max\n\t*SCENE_FIRSTFRAME\t0\n\t*SCENE_LASTFRAME\t100\n"
    "\t*SCENE_FRAMESPEED\t30\n\t*SCENE_TICKSPERFRAME\t160\n\t*SCENE_BACKGROUND_STATIC\t0x000000\n"
    "\t*SCENE_AMBIENT_STATIC\t0x191919\n}\n";

// The output is 19 bytes: three letters without a closing zero, the version in four bytes, and
// three 32-bit values for the model type. The words Basic Model are checked but not written.
TEST(Header, WritesMagicVersionAndModelType) {
    Fragment f("GMA\n*GABRIEL_ASCIIEXPORT\t3\n*MODEL_TYPE\tBasic Model\n");
    EXPECT_EQ(belmire::readHeader(f.c), 0);
    EXPECT_EQ(hex(f.bytes()), hex(Bytes().raw("GMI").i32(3).u32(1).u32(0).u32(15).data));
}

TEST(Header, Checks) {
    struct Case {
        const char* text;
        int status;
        std::string console;
        std::size_t bytes;
    };
    // Bytes already written stay when a later check fails: a wrong model type leaves 3 + 4 = 7
    // bytes, a missing GMA leaves none. Only three letters are compared, so GMAX passes. White
    // space is skipped before GMA and before the model type, but a blank after Basic Model makes
    // it fail.
    const Case cases[] = {
        {"GMAX\n*GABRIEL_ASCIIEXPORT\t3\n*MODEL_TYPE\tBasic Model\n", 0, "", 19},
        {"  GMA\n*GABRIEL_ASCIIEXPORT\t3\n*MODEL_TYPE \t  Basic Model\n", 0, "", 19},
        {"GMB\n*GABRIEL_ASCIIEXPORT\t3\n", 1, "readHeader(): GMA header not found!\n", 0},
        {"", 1, "readHeader(): GMA header not found!\n", 0},
        // A UTF-8 byte-order mark is skipped; only at the very start, and only once.
        {"\xEF\xBB\xBFGMA\n*GABRIEL_ASCIIEXPORT\t3\n*MODEL_TYPE\tBasic Model\n", 0, "", 19},
        {"\xEF\xBB\xBF\xEF\xBB\xBFGMA\n", 1, "readHeader(): GMA header not found!\n", 0},
        {" \xEF\xBB\xBFGMA\n", 1, "readHeader(): GMA header not found!\n", 0},
        // A binary model: the same message, and which program converts it.
        {"GMI\x03", 1,
         "readHeader(): GMA header not found!\nthis is a binary GMF file: decompile it with ardune\n", 0},
        {"GMA\n*GABRIEL_ASCIIEXPORT\t3\n*MODEL_TYPE\tBasic Model \n", 1,
         "readHeader(): *MODEL_TYPE is not \"Basic Model\"!\n", 7},
        {"GMA\n*GABRIEL_ASCIIEXPORT\t3\n*MODEL_TYPE\tAdvanced\n", 1,
         "readHeader(): *MODEL_TYPE is not \"Basic Model\"!\n", 7},
    };
    for (const Case& c : cases) {
        Fragment f(c.text);
        // These failures are reported by the status and the console text, so no exception is
        // expected here.
        EXPECT_EQ(belmire::readHeader(f.c), c.status) << c.text;
        EXPECT_EQ(f.c.console, c.console) << c.text;
        EXPECT_EQ(f.bytes().size(), c.bytes) << c.text;
    }
}

// Four integers take 16 bytes, two colours 8, and the name's length and closing zero 5, which
// makes 29. With the 12 characters of "my scene.max" the size field is 41, found at offset 8 of
// the chunk.
TEST(Scene, EncodesTheBlock) {
    Fragment f(kScene);
    belmire::readScene(f.c);
    EXPECT_EQ(hex(f.bytes()), hex(Bytes()
                                      .chunk(gmf::ChunkType::SCENE, Bytes()
                                                                        .str("my scene.max")
                                                                        .i32(0)
                                                                        .i32(100)
                                                                        .i32(30)
                                                                        .i32(160)
                                                                        .rgb(0, 0, 0)
                                                                        .rgb(0x19, 0x19, 0x19))
                                      .data));
    // 29 + n for a name of n characters.
    EXPECT_EQ(f.bytes().substr(8, 4), Bytes().u32(29 + 12).data);
    EXPECT_EQ(f.c.indentDepth, 0);
    EXPECT_TRUE(f.ui.events.empty());
}

// All seven values are present, so the error comes only from *MATERIAL_LIST standing where the
// brace belongs. The box's caption names the reader that was closing its block.
TEST(Scene, MissingClosingBraceNamesReadScene) {
    Fragment f(
        "*SCENE\n{\n\t*SCENE_FILENAME\tx\n\t*SCENE_FIRSTFRAME\t0\n\t*SCENE_LASTFRAME\t1\n"
        "\t*SCENE_FRAMESPEED\t1\n\t*SCENE_TICKSPERFRAME\t1\n\t*SCENE_BACKGROUND_STATIC\t0x000000\n"
        "\t*SCENE_AMBIENT_STATIC\t0x000000\n*MATERIAL_LIST\n");
    EXPECT_THROW(belmire::readScene(f.c), belmire::CompileAborted);
    ASSERT_FALSE(f.ui.messages().empty());
    EXPECT_EQ(f.ui.messages()[0].caption, "readScene");
}

// Binary header and scene, decompiled, compile back to the same bytes (the fourth colour byte
// aside, which the text does not carry).
TEST(Scene, RoundTripThroughTheDecompiler) {
    // The names include an empty one and blanks inside and at the end, which both directions must
    // carry through unchanged.
    for (std::string name : {"x", "", "a name with  spaces", "trailing blanks  "}) {
        Bytes original =
            testing_support::binaryFile(5)
                .append(testing_support::modelTypeChunk())
                .chunk(gmf::ChunkType::SCENE,
                       Bytes().str(name).i32(-3).i32(77).i32(30).i32(160).rgb(1, 2, 3).rgb(250, 128, 0));
        auto run = decompileBytes(original.data);
        ASSERT_EQ(run.status, 0);
        Fragment f(run.text);
        // The header has to be read first: readScene goes on from where readHeader stops, and both
        // write to the same output, which is compared as a whole. A failed ASSERT here ends the
        // test for the remaining names too.
        ASSERT_EQ(belmire::readHeader(f.c), 0);
        belmire::readScene(f.c);
        EXPECT_EQ(hex(f.bytes()), hex(original.data)) << "name: '" << name << "'";
        EXPECT_TRUE(f.ui.events.empty());
    }
}

}  // namespace
