// The material section decoder: nesting and indentation, console order, slots, the code
// tables, the end of input inside the section and the bound on sub-material nesting.
#include <gtest/gtest.h>

#include "tests/support/bytes.h"
#include "tests/support/material_fixtures.h"
#include "tests/support/run.h"

namespace {

using testing_support::binaryFile;
using testing_support::Bytes;
using testing_support::decompileBytes;
using testing_support::MaterialFixture;
using testing_support::materialListChunk;
using testing_support::materialListText;
using testing_support::TextureFixture;
using testing_support::UiEvent;

const std::string kHeader = "GMA\n*GABRIEL_ASCIIEXPORT\t1\n";
const std::string kStart = "Decompiling GMI...\n\n";
const std::string kDone = "Decompiled sucessfully!\n";

// A file that holds only the given top-level material list.
std::string fileWith(const Bytes& materialList) {
    // The list starts right after the 7 bytes of binaryFile(), a position that the end-of-input
    // and nesting tests rely on when they compute byte offsets.
    return binaryFile().append(materialList).data;
}

// Everything but the name keeps the fixture's defaults, so the material has no texture list and no
// sub-material list.
MaterialFixture plain(std::string name) {
    MaterialFixture m;
    m.name = std::move(name);
    return m;
}

TEST(MaterialDecoder, TextureListComesBeforeSubMaterialsEachOneTabDeeper) {
    // The first texture keeps the defaults, named Paint in the diffuse slot. The second changes
    // the slot code together with its expected word, because the fixture does not derive one from
    // the other.
    TextureFixture paint, glow;
    glow.mapName = "Glow";
    glow.slot = 5;
    glow.slotWord = "*MAP_SELFILLUM";
    MaterialFixture hull = plain("Hull");
    hull.textures = {paint, glow};
    MaterialFixture trim = plain("Trim");
    trim.refNo = 1;
    // This is a default texture again, which is why the expected console shows Paint a second
    // time, under Trim.
    trim.textures = {TextureFixture{}};
    hull.subMaterials = {trim, plain("Glass")};

    auto run = decompileBytes(fileWith(materialListChunk({hull, plain("Tyre")})));
    ASSERT_EQ(run.status, 0) << run.console;
    // Here the expected text comes from the fixture's builder, which could share a mistake with
    // the decoder; the literal fragments that follow guard against that.
    EXPECT_EQ(run.text, kHeader + materialListText(0, {hull, plain("Tyre")}));
    // Spot checks of the nesting, independent of the fixture's own text.
    EXPECT_NE(run.text.find("\t*MATERIAL\n\t{\n\t\t*MATERIAL_REF_NO\t0\n\t\t*MATERIAL_NAME\tHull\n"),
              std::string::npos);
    // The texture list must follow the material's last own field directly, at the same two tabs,
    // with its textures one tab further in.
    EXPECT_NE(
        run.text.find("\t\t*MATERIAL_XP_TYPE\tFilter\n\t\t*TEXTURE_LIST\n\t\t{\n\t\t\t*TEXTURE_COUNT\t2\n"
                      "\t\t\t*TEXTURE\n\t\t\t{\n\t\t\t\t*MAP_NAME\tPaint\n"),
        std::string::npos);
    // The slot is written as a bare keyword with no value, between the amount and the map type.
    EXPECT_NE(
        run.text.find("\t\t\t\t*MAP_AMOUNT\t1.000000\n\t\t\t\t*MAP_SELFILLUM\n\t\t\t\t*MAP_TYPE\tScreen\n"),
        std::string::npos);
    // The brace that closes the texture list comes straight before the nested material list, which
    // fixes the order of the two lists.
    EXPECT_NE(run.text.find("\t\t}\n\t\t*MATERIAL_LIST\n\t\t{\n\t\t\t*MATERIAL_COUNT\t2\n\t\t\t*MATERIAL\n"),
              std::string::npos);
    // Trim's keyword sits at three tabs inside the nested list, so its fields and its own texture
    // list sit at four: each nested list adds two tabs.
    EXPECT_NE(
        run.text.find("\t\t\t\t*TEXTURE_LIST\n\t\t\t\t{\n\t\t\t\t\t*TEXTURE_COUNT\t1\n\t\t\t\t\t*TEXTURE\n"),
        std::string::npos);
    // A material's line, then its textures', then its sub-materials'; every material list, nested
    // or not, ends with an empty line.
    EXPECT_EQ(run.console, kStart +
                               "Decompiling MATERIAL Hull...\n"
                               "Decompiling TEXTURE Paint...\n"
                               "Decompiling TEXTURE Glow...\n"
                               "Decompiling MATERIAL Trim...\n"
                               "Decompiling TEXTURE Paint...\n"
                               "Decompiling MATERIAL Glass...\n"
                               "\n"
                               "Decompiling MATERIAL Tyre...\n"
                               "\n" +
                               kDone);
}

TEST(MaterialDecoder, ExactLinesOfOneMaterialWithOneTexture) {
    MaterialFixture m;
    m.textures = {TextureFixture{}};
    auto run = decompileBytes(fileWith(materialListChunk({m})));
    ASSERT_EQ(run.status, 0) << run.console;
    // The whole text is spelled out here instead of coming from materialListText, so it pins the
    // fixture's default values as well as the decoder's line order and number format. A changed
    // fixture default has to be changed here too.
    EXPECT_EQ(run.text,
              kHeader +
                  "*MATERIAL_LIST\n{\n\t*MATERIAL_COUNT\t1\n\t*MATERIAL\n\t{\n"
                  "\t\t*MATERIAL_REF_NO\t0\n\t\t*MATERIAL_NAME\tHull\n\t\t*MATERIAL_CLASS\tStandard\n"
                  "\t\t*MATERIAL_AMBIENT\t0x191919\n\t\t*MATERIAL_DIFFUSE\t0xB2800A\n"
                  "\t\t*MATERIAL_SPECULAR\t0xE5E5E5\n\t\t*MATERIAL_SHINE\t0.250000\n"
                  "\t\t*MATERIAL_SHINESTRENGTH\t0.500000\n\t\t*MATERIAL_TRANSPARENCY\t0.000000\n"
                  "\t\t*MATERIAL_WIRESIZE\t1.000000\n\t\t*MATERIAL_SHADING\tBlinn\n"
                  "\t\t*MATERIAL_XP_FALLOFF\t0.000000\n\t\t*MATERIAL_SELFILLUM\t0.125000\n"
                  "\t\t*MATERIAL_FALLOFF\tIn\n\t\t*MATERIAL_XP_TYPE\tFilter\n"
                  "\t\t*TEXTURE_LIST\n\t\t{\n\t\t\t*TEXTURE_COUNT\t1\n\t\t\t*TEXTURE\n\t\t\t{\n"
                  "\t\t\t\t*MAP_NAME\tPaint\n\t\t\t\t*MAP_CLASS\tBitmap\n\t\t\t\t*BITMAP\tpaint.tga\n"
                  "\t\t\t\t*MAP_AMOUNT\t1.000000\n\t\t\t\t*MAP_DIFFUSE\n\t\t\t\t*MAP_TYPE\tScreen\n"
                  "\t\t\t\t*UVW_U_OFFSET\t0.250000\n\t\t\t\t*UVW_V_OFFSET\t-0.500000\n"
                  "\t\t\t\t*UVW_U_TILING\t2.000000\n\t\t\t\t*UVW_V_TILING\t4.000000\n"
                  "\t\t\t\t*UVW_ANGLE\t0.000000\n\t\t\t\t*UVW_BLUR\t1.000000\n"
                  "\t\t\t\t*UVW_BLUR_OFFSET\t0.000000\n\t\t\t\t*UVW_NOISE_AMT\t0.125000\n"
                  "\t\t\t\t*UVW_NOISE_SIZE\t1.000000\n\t\t\t\t*UVW_NOISE_LEVEL\t1\n"
                  "\t\t\t\t*UVW_NOISE_PHASE\t0.750000\n\t\t\t\t*BITMAP_FILTER\tPyramidal\n"
                  "\t\t\t\t*BITMAP_MAP_CHANNEL\t1\n\t\t\t}\n\t\t}\n\t}\n}\n");
}

// Pairs a stored code with the word expected for it; the same shape serves the material tables and
// the texture tables.
struct CodeCase {
    std::int32_t code;
    const char* word;
};

// Each table, its codes and a few values outside it.
TEST(MaterialDecoder, CodeTablesShowValuesOutsideWithTheDefaultWord) {
    // Only 12 has a word of its own. The value -12 checks that the sign counts.
    const CodeCase shading[] = {{12, "Blinn"}, {0, "Other"}, {7, "Other"}, {-12, "Other"}};
    const CodeCase falloff[] = {{1, "In"}, {0, "Other"}, {2, "Other"}};
    const CodeCase xpType[] = {{1, "Filter"}, {0, "Other"}, {-1, "Other"}};
    // Code 1 and the unknown codes 0, 2 and 7 give the same word, because the default here is
    // *MAP_DIFFUSE and not Other. An unknown slot therefore cannot be told from a diffuse one in
    // the text.
    const CodeCase slot[] = {{5, "*MAP_SELFILLUM"}, {6, "*MAP_OPACITY"}, {1, "*MAP_DIFFUSE"},
                             {2, "*MAP_DIFFUSE"},   {0, "*MAP_DIFFUSE"}, {7, "*MAP_DIFFUSE"}};
    const CodeCase mapType[] = {{4, "Screen"}, {0, "Other"}, {5, "Other"}};
    // This table's default is SAT, so 1 and the out-of-range values 2 and -1 print alike, and only
    // 0 gives Pyramidal.
    const CodeCase filter[] = {{0, "Pyramidal"}, {1, "SAT"}, {2, "SAT"}, {-1, "SAT"}};

    // Comparing the whole text also shows that changing one code leaves the other lines alone. A
    // failed ASSERT leaves only this lambda, so the loops still run their remaining cases, and the
    // label tells which table failed.
    auto decodes = [](const MaterialFixture& m, const char* what) {
        auto run = decompileBytes(fileWith(materialListChunk({m})));
        ASSERT_EQ(run.status, 0) << what;
        EXPECT_EQ(run.text, kHeader + materialListText(0, {m})) << what;
    };
    for (const CodeCase& c : shading) {
        MaterialFixture m;
        m.shading = c.code;
        m.shadingWord = c.word;
        decodes(m, "shading");
    }
    for (const CodeCase& c : falloff) {
        MaterialFixture m;
        m.falloff = c.code;
        m.falloffWord = c.word;
        decodes(m, "falloff");
    }
    for (const CodeCase& c : xpType) {
        MaterialFixture m;
        m.xpType = c.code;
        m.xpTypeWord = c.word;
        decodes(m, "XP type");
    }
    // Texture codes can only be reached through a material, so the texture is wrapped in a default
    // one and sent through the same check.
    auto decodesTexture = [&](TextureFixture t, const char* what) {
        MaterialFixture m;
        m.textures = {t};
        decodes(m, what);
    };
    for (const CodeCase& c : slot) {
        TextureFixture t;
        t.slot = c.code;
        t.slotWord = c.word;
        decodesTexture(t, "map slot");
    }
    for (const CodeCase& c : mapType) {
        TextureFixture t;
        t.mapType = c.code;
        t.mapTypeWord = c.word;
        decodesTexture(t, "map type");
    }
    for (const CodeCase& c : filter) {
        TextureFixture t;
        t.filter = c.code;
        t.filterWord = c.word;
        decodesTexture(t, "bitmap filter");
    }
}

TEST(MaterialDecoder, SlotsOfZeroOrLessReadNoChunkAndPositiveSlotsReadOneBlindly) {
    // After the slots the file goes on with an object list, which must be met at top level.
    const Bytes objectList = Bytes().chunk(gmf::ChunkType::OBJECT_LIST, Bytes().i32(0));
    // An empty object list, written without a newline after its brace. It has to appear whole and
    // unindented after the material text.
    const std::string objectText = "*OBJECT_LIST\n{\n\t*OBJECT_COUNT\t0\n}";
    struct SlotCase {
        const char* name;
        std::int32_t textureSlot, subSlot;
    };
    // Zero, small negatives and the lowest 32-bit value must all count as absent, in either slot
    // and in mixed pairs.
    const SlotCase absent[] = {{"BothZero", 0, 0}, {"BothNegative", -1, INT32_MIN}, {"Mixed", 0, -7}};
    for (const SlotCase& c : absent) {
        MaterialFixture m;
        m.textureSlot = c.textureSlot;
        m.subSlot = c.subSlot;
        // The object list works as a probe. If a slot of zero or less made the decoder read a
        // chunk, it would take this list as a texture or sub-material list and the top-level text
        // would be missing.
        auto run = decompileBytes(binaryFile().append(materialListChunk({m})).append(objectList).data);
        ASSERT_EQ(run.status, 0) << c.name << run.console;
        EXPECT_EQ(run.text, kHeader + materialListText(0, {m}) + objectText) << c.name;
    }
    // A positive slot of any value means one list follows; its own count decides the rest, and
    // its type and version are not looked at.
    MaterialFixture m;
    m.textures = {TextureFixture{}};
    // The slot is set apart from the list's length: 99 here and 3 for the sub-materials, while
    // each list holds one entry. A decoder that took the slot as a count would read past the list
    // and miss the object list behind it.
    m.textureSlot = 99;
    m.subMaterials = {plain("Sub")};
    m.subSlot = 3;
    Bytes list = materialListChunk({m});
    auto run = decompileBytes(binaryFile().append(list).append(objectList).data);
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(run.text, kHeader + materialListText(0, {m}) + objectText);
}

TEST(MaterialDecoder, CountsOfZeroOrLessGiveEmptyBlocks) {
    MaterialFixture m;
    // An empty vector is not the same as leaving the member unset: the list chunk is present with
    // a count of 0, and its block is still written.
    m.textures = std::vector<TextureFixture>{};
    m.textureSlot = 1;
    m.subMaterials = std::vector<MaterialFixture>{};
    m.subSlot = 1;
    // The chunk has a count of -3 and no materials after it. The count is printed as stored, and
    // the loop over materials must not run.
    auto negative = decompileBytes(binaryFile().chunk(gmf::ChunkType::MATERIAL_LIST, Bytes().i32(-3)).data);
    ASSERT_EQ(negative.status, 0);
    EXPECT_EQ(negative.text, kHeader + "*MATERIAL_LIST\n{\n\t*MATERIAL_COUNT\t-3\n}\n");
    // Even a list without materials ends its console output with the empty line.
    EXPECT_EQ(negative.console, kStart + "\n" + kDone);

    auto empty = decompileBytes(fileWith(materialListChunk({m})));
    ASSERT_EQ(empty.status, 0) << empty.console;
    EXPECT_EQ(empty.text, kHeader + materialListText(0, {m}));
    EXPECT_NE(empty.text.find("\t\t*TEXTURE_LIST\n\t\t{\n\t\t\t*TEXTURE_COUNT\t0\n\t\t}\n"
                              "\t\t*MATERIAL_LIST\n\t\t{\n\t\t\t*MATERIAL_COUNT\t0\n\t\t}\n\t}\n}\n"),
              std::string::npos);
    // The two empty lines after the material's line come from the nested list and then the outer
    // one. The empty texture list adds none.
    EXPECT_EQ(empty.console, kStart + "Decompiling MATERIAL Hull...\n\n\n" + kDone);
}

TEST(MaterialDecoder, EndOfInputInsideTheSectionNamesWhatWasRead) {
    MaterialFixture m;
    m.textures = {TextureFixture{}};
    const std::string full = fileWith(materialListChunk({m}));
    // Offsets: the list header at 7, its count at 19, the material header at 23, its fields from
    // 35; the name's count at 39, the class's at 48, the colours at 61, the texture-list slot at
    // 109 and the TEXTURE_LIST header at 113; the sub-material slot is the last word.
    struct Cut {
        std::size_t keep;
        std::string line;
    };
    // The reported byte is where the interrupted read began, not where the input stops. Keeping 17
    // bytes cuts the 12-byte header that starts at 7, so the error says 7. Keeping 44 leaves the
    // name's count at 39 whole and one letter of its text, so the error gives 43, the start of the
    // text. In the last case the 4-byte slot begins at size - 4 and half of it is left.
    const Cut cuts[] = {
        {17, "Unexpected end of file at byte 7 while reading the MATERIAL_LIST chunk header"},
        {21, "Unexpected end of file at byte 19 while reading *MATERIAL_COUNT"},
        {30, "Unexpected end of file at byte 23 while reading the MATERIAL chunk header"},
        {44, "Unexpected end of file at byte 43 while reading *MATERIAL_NAME"},
        {64, "Unexpected end of file at byte 61 while reading *MATERIAL_AMBIENT"},
        {111, "Unexpected end of file at byte 109 while reading the texture-list slot"},
        {120, "Unexpected end of file at byte 113 while reading the TEXTURE_LIST chunk header"},
        {full.size() - 2, "Unexpected end of file at byte " + std::to_string(full.size() - 4) +
                              " while reading the sub-material slot"},
    };
    for (const Cut& cut : cuts) {
        auto run = decompileBytes(std::string_view(full).substr(0, cut.keep));
        EXPECT_EQ(run.status, 1) << cut.keep;
        EXPECT_NE(run.console.find(cut.line + "\n"), std::string::npos) << run.console;
        // The console carries the precise place, while the user gets exactly one message with a
        // general text.
        ASSERT_EQ(run.ui.messages().size(), 1u);
        EXPECT_EQ(run.ui.messages()[0].text, "Error! The file ends inside a chunk!\n");
    }
    // A cut inside a texture names the texture's field; nothing of the texture is written.
    auto run = decompileBytes(std::string_view(full).substr(0, full.size() - 14));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.console.find("while reading *BITMAP_FILTER\n"), std::string::npos) << run.console;
    EXPECT_EQ(run.text.find("*TEXTURE\n"), std::string::npos);
    // A huge count ends at the input's end, never in an allocation or a long loop.
    auto huge =
        decompileBytes(binaryFile().chunk(gmf::ChunkType::MATERIAL_LIST, Bytes().i32(INT32_MAX)).data);
    EXPECT_EQ(huge.status, 1);
    // No bytes follow the count, so the very first material header already fails, whatever the
    // count promised.
    EXPECT_NE(huge.console.find("while reading the MATERIAL chunk header\n"), std::string::npos);
}

// Sub-material lists nested depth levels deep: every material holds the next list.
Bytes nestedLists(int depth) {
    // The list is built from the inside out, starting with an empty innermost one of 16 bytes: a
    // 12-byte chunk header and a 4-byte count. The nesting test uses that size to find it again.
    Bytes list = Bytes().chunk(gmf::ChunkType::MATERIAL_LIST, Bytes().i32(0));
    // The starting list is already one level, so depth - 1 passes wrap it: a depth of 1 returns
    // the bare empty list, and 1000 gives 999 materials.
    for (int level = 1; level < depth; ++level) {
        // The fields must keep the order in which the decoder reads a material. The last two
        // numbers are the slots: 0 for no texture list, then 1 to announce the material list
        // appended straight after.
        Bytes material = Bytes()
                             .i32(level)
                             .str("m")
                             .str("c")
                             .rgb(0, 0, 0)
                             .rgb(0, 0, 0)
                             .rgb(0, 0, 0)
                             .f32(0)
                             .f32(0)
                             .f32(0)
                             .f32(0)
                             .i32(12)
                             .f32(0)
                             .f32(0)
                             .i32(1)
                             .i32(1)
                             .i32(0)
                             .i32(1)
                             .append(list);
        list = Bytes().chunk(gmf::ChunkType::MATERIAL_LIST,
                             Bytes().i32(1).append(Bytes().chunk(gmf::ChunkType::MATERIAL, material)));
    }
    return list;
}

TEST(MaterialDecoder, NestingIsBoundedAtAThousandLevels) {
    // Exactly 1000 lists must still decode. Together with the 1001 case below, this pins the limit
    // from both sides.
    auto deepest = decompileBytes(fileWith(nestedLists(1000)));
    // Only the end of the console is shown on failure, since there is a progress line for each
    // nested material.
    ASSERT_EQ(deepest.status, 0) << deepest.console.substr(deepest.console.size() - 200);
    // Each level is a material and its list, two tabs deeper: the 1000th list's keyword carries 1998.
    EXPECT_NE(
        deepest.text.find("\n" + std::string(1998, '\t') + "*MATERIAL_LIST\n" + std::string(1998, '\t') +
                          "{\n" + std::string(1999, '\t') + "*MATERIAL_COUNT\t0\n"),
        std::string::npos);

    Bytes tooDeep = nestedLists(1001);
    // The innermost list, the 1001st, is the file's last 16 bytes.
    std::size_t innermost = 7 + tooDeep.size() - 16;
    auto run = decompileBytes(fileWith(tooDeep));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.console.find("\nMaterial lists nested deeper than 1000 levels at byte " +
                               std::to_string(innermost) + "\n"),
              std::string::npos)
        << run.console.substr(run.console.size() - 200);
    // Comparing the full list of events checks the title, text and warning icon, and also that no
    // second message follows while the nested levels unwind.
    EXPECT_EQ(run.ui.messages(),
              (std::vector<UiEvent>{{UiEvent::Kind::Message, "Decompilation unsuccessfull!",
                                     "Error! Material lists are nested too deeply!\n", gmf::Icon::Warning}}));
}

}  // namespace
