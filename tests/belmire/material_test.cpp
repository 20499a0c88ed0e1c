// The material section encoder: the layout with both lists, the word tables, the keyword
// prefixes, the slots, the scan for the optional lists and the bound on sub-material nesting.
#include <gtest/gtest.h>

#include "belmire/compiler.h"
#include "tests/support/bytes.h"
#include "tests/support/material_fixtures.h"
#include "tests/support/run.h"

namespace {

using testing_support::Bytes;
using testing_support::Fragment;
using testing_support::hex;
using testing_support::MaterialFixture;
using testing_support::materialListChunk;
using testing_support::materialListText;
using testing_support::TextureFixture;
using testing_support::textureListText;
using testing_support::UiEvent;

// Runs the encoder over a "*MATERIAL_LIST" block as the driver does: its keyword line first.
struct ListRun {
    explicit ListRun(std::string_view text, std::deque<bool> answers = {}) : f(text, std::move(answers)) {}
    int run() {
        belmire::readNothing(f.c, "*MATERIAL_LIST");
        return belmire::readMaterialList(f.c);
    }
    Fragment f;
};

std::string encode(std::string_view text) {
    ListRun r(text);
    r.run();
    EXPECT_TRUE(r.f.ui.events.empty()) << text;
    EXPECT_EQ(r.f.c.indentDepth, 0);
    return r.f.bytes();
}

MaterialFixture named(std::string name) {
    MaterialFixture m;
    m.name = std::move(name);
    return m;
}

UiEvent question(std::string text) {
    return {UiEvent::Kind::Question, "An error has occured!", std::move(text), gmf::Icon::None};
}

TEST(MaterialEncoder, BothListsInOrderWithTheirCountsAsSlots) {
    TextureFixture glow;
    glow.mapName = "Glow";
    glow.slot = 5;
    glow.slotWord = "*MAP_SELFILLUM";
    MaterialFixture hull = named("Hull Paint");
    hull.textures = {TextureFixture{}, glow};
    MaterialFixture trim = named("Trim");
    trim.textures = {TextureFixture{}};
    hull.subMaterials = {trim, named("Glass"), named("Chrome")};
    const std::vector<MaterialFixture> list = {hull, named("Tyre")};

    ListRun r(materialListText(0, list));
    EXPECT_EQ(r.run(), 2);
    EXPECT_EQ(hex(r.f.bytes()), hex(materialListChunk(list).data));
    // The text's "*MATERIAL_XP_FALLOFF" and "*MATERIAL_FALLOFF" lines match without a question.
    EXPECT_TRUE(r.f.ui.events.empty());
    EXPECT_EQ(r.f.c.indentDepth, 0);
    EXPECT_EQ(r.f.c.materialDepth, 0);
    EXPECT_TRUE(r.f.c.in.atEnd());
}

TEST(MaterialEncoder, WordTablesCompareTheWordsLengthAndStoreTheDefaultOtherwise) {
    struct WordCase {
        const char* word;
        std::int32_t code;
    };
    const WordCase shading[] = {{"Blinn", 12}, {"Blinnish", 12}, {"Other", 0}, {"Phong", 0}, {"blinn", 0}};
    const WordCase falloff[] = {{"In", 1}, {"Inward", 1}, {"Out", 0}, {"Other", 0}, {"in", 0}};
    const WordCase xpType[] = {{"Filter", 1}, {"Filtered", 1}, {"Subtractive", 0}, {"Other", 0}};
    const WordCase slot[] = {{"*MAP_DIFFUSE", 1},   {"*MAP_SELFILLUM", 5}, {"*MAP_OPACITY", 6},
                             {"*MAP_OPACITY_2", 6}, {"*MAP_BUMP", 1},      {"*MAP_SELF", 1},
                             {"MAP_OPACITY", 1}};
    const WordCase mapType[] = {{"Screen", 4}, {"Screenshot", 4}, {"Other", 0}, {"Spherical", 0}};
    const WordCase filter[] = {{"SAT", 1}, {"SATURATED", 1}, {"Pyramidal", 0}, {"None", 0}, {"sat", 0}};

    auto encodes = [](const MaterialFixture& m, const char* word) {
        EXPECT_EQ(hex(encode(materialListText(0, {m}))), hex(materialListChunk({m}).data)) << word;
    };
    for (const WordCase& c : shading) {
        MaterialFixture m;
        m.shadingWord = c.word;
        m.shading = c.code;
        encodes(m, c.word);
    }
    for (const WordCase& c : falloff) {
        MaterialFixture m;
        m.falloffWord = c.word;
        m.falloff = c.code;
        encodes(m, c.word);
    }
    for (const WordCase& c : xpType) {
        MaterialFixture m;
        m.xpTypeWord = c.word;
        m.xpType = c.code;
        encodes(m, c.word);
    }
    auto encodesTexture = [&](const TextureFixture& t, const char* word) {
        MaterialFixture m;
        m.textures = {t};
        encodes(m, word);
    };
    // The slot word stands alone and is never questioned, whatever it is.
    for (const WordCase& c : slot) {
        TextureFixture t;
        t.slotWord = c.word;
        t.slot = c.code;
        encodesTexture(t, c.word);
    }
    for (const WordCase& c : mapType) {
        TextureFixture t;
        t.mapTypeWord = c.word;
        t.mapType = c.code;
        encodesTexture(t, c.word);
    }
    for (const WordCase& c : filter) {
        TextureFixture t;
        t.filterWord = c.word;
        t.filter = c.code;
        encodesTexture(t, c.word);
    }
}

TEST(MaterialEncoder, TheTwoFalloffKeywordsAreOneLetterShort) {
    MaterialFixture m;
    m.xpFalloff = 0.5f;
    m.falloff = 1;
    const std::string full = materialListText(0, {m});
    auto withLines = [&](const std::string& xpLine, const std::string& falloffLine) {
        std::string text = full;
        text.replace(text.find("\t\t*MATERIAL_XP_FALLOFF\t0.500000\n"), 32, xpLine);
        text.replace(text.find("\t\t*MATERIAL_FALLOFF\tIn\n"), 22, falloffLine);
        return text;
    };
    // The keywords themselves match.
    EXPECT_EQ(hex(encode(withLines("\t\t*MATERIAL_XP_FALLOF\t0.5\n", "\t\t*MATERIAL_FALLOF\tIn\n"))),
              hex(materialListChunk({m}).data));
    // A word one letter shorter is questioned; Yes takes the value all the same.
    ListRun r(withLines("\t\t*MATERIAL_XP_FALLO\t0.5\n", "\t\t*MATERIAL_FALLO\tIn\n"), {true, true});
    r.run();
    EXPECT_EQ(hex(r.f.bytes()), hex(materialListChunk({m}).data));
    EXPECT_EQ(r.f.ui.questions(),
              (std::vector<UiEvent>{question("readFloat(): Expected *MATERIAL_XP_FALLOF, but found "
                                             "*MATERIAL_XP_FALLO instead!\nIgnore and continue?"),
                                    question("readString(): Expected *MATERIAL_FALLOF, but found "
                                             "*MATERIAL_FALLO instead!\n Ignore and continue?")}));
}

TEST(MaterialEncoder, ListsWithNoElementLeaveTheSlotZeroAndNoChunk) {
    MaterialFixture bare;
    struct SlotCase {
        const char* name;
        std::string lists;  // the text between "*MATERIAL_XP_TYPE" and the material's brace
        MaterialFixture expected;
    };
    MaterialFixture texturesOnly, subOnly;
    texturesOnly.textures = {TextureFixture{}};
    subOnly.subMaterials = {named("Sub")};
    const SlotCase cases[] = {
        {"NoLists", "", bare},
        {"EmptyTextureList", textureListText(2, {}), bare},
        {"NegativeTextureCount", textureListText(2, {}, -2), bare},
        {"EmptySubMaterialList", materialListText(2, {}), bare},
        {"NegativeMaterialCount", materialListText(2, {}, -1), bare},
        {"BothEmpty", textureListText(2, {}, 0) + materialListText(2, {}, INT32_MIN), bare},
        {"TexturesOnly", textureListText(2, {TextureFixture{}}), texturesOnly},
        {"SubMaterialsOnly", materialListText(2, {named("Sub")}), subOnly},
        {"SubMaterialsAfterAnEmptyTextureList", textureListText(2, {}) + materialListText(2, {named("Sub")}),
         subOnly},
    };
    const std::string plain = materialListText(0, {bare});
    const std::size_t tail = plain.find("\t}\n}\n");
    for (const SlotCase& c : cases) {
        std::string text = plain.substr(0, tail) + c.lists + plain.substr(tail);
        EXPECT_EQ(hex(encode(text)), hex(materialListChunk({c.expected}).data)) << c.name;
    }
}

TEST(MaterialEncoder, WordsBesideTheListsArePassedOver) {
    MaterialFixture both = named("Both");
    both.textures = {TextureFixture{}};
    both.subMaterials = {named("Sub")};
    const std::string text = materialListText(0, {both, named("Next")});
    const std::size_t lists = text.find("\t\t*TEXTURE_LIST\n");
    const std::size_t subList = text.find("\t\t*MATERIAL_LIST\n");
    const std::size_t end = text.find("\t}\n\t*MATERIAL\n");
    auto with = [&](const std::string& before, const std::string& between, const std::string& after) {
        return text.substr(0, lists) + before + text.substr(lists, subList - lists) + between +
               text.substr(subList, end - subList) + after + text.substr(end);
    };
    const std::string expected = hex(materialListChunk({both, named("Next")}).data);
    struct ScanCase {
        const char* name;
        std::string text;
    };
    const ScanCase cases[] = {
        {"WordsBefore", with("\t\t*MATERIAL_SOFTEN\t0.5\n\t\tnotes here\n", "", "")},
        {"WordsBetween", with("", "\t\t*MATERIAL_SOFTEN\t0.5\n", "")},
        {"WordsAfter", with("", "", "\t\t*MATERIAL_SOFTEN\t0.5\n")},
        // A "{" is a word like the others: the scan still ends at the material's own brace.
        {"OpenBraceBefore", with("\t\t{\n", "", "")},
        {"OpenBraceBetween", with("", "\t\t{\n", "")},
        {"OpenBraceAfter", with("", "", "\t\t{\n")},
        {"OpenBracesAndWords", with("\t\t*MATERIAL_NOTES\n\t\t{\n", "{ {\n", "\t\tx {\n")},
    };
    for (const ScanCase& c : cases) EXPECT_EQ(hex(encode(c.text)), expected) << c.name;

    // The first word that begins with "}" ends the scan, also one that closes a block of the
    // words passed over; the material's own brace is then met where the next material is due,
    // and questioned.
    ListRun block(with("", "", "\t\t*MATERIAL_NOTES\n\t\t{\n\t\t\ta b c\n\t\t}\n"), {false});
    EXPECT_THROW(block.run(), belmire::CompileAborted);
    EXPECT_EQ(block.f.ui.questions(),
              std::vector<UiEvent>{question(
                  "readNothing(): Expected *MATERIAL, but found } instead!\n Ignore and continue?")});
}

TEST(MaterialEncoder, AListTheBinaryOrderCannotHoldIsQuestioned) {
    MaterialFixture sub = named("Sub");
    sub.subMaterials = {named("Inner")};
    const std::string lateTextures = textureListText(2, {TextureFixture{}});
    const std::string plain = materialListText(0, {sub});
    const std::size_t end = plain.rfind("\t}\n}\n");
    // A texture list after the sub-material list.
    const std::string late = plain.substr(0, end) + lateTextures + plain.substr(end);
    const UiEvent lateQuestion =
        question("readMaterial(): Expected }, but found *TEXTURE_LIST instead!\n Ignore and continue?");
    {
        ListRun yes(late, {true});
        yes.run();
        EXPECT_EQ(hex(yes.f.bytes()), hex(materialListChunk({sub}).data));
        EXPECT_EQ(yes.f.ui.questions(), std::vector<UiEvent>{lateQuestion});
        EXPECT_EQ(yes.f.c.indentDepth, 0);
    }
    {
        ListRun no(late, {false});
        EXPECT_THROW(no.run(), belmire::CompileAborted);
        EXPECT_EQ(no.f.ui.questions(), std::vector<UiEvent>{lateQuestion});
        ASSERT_EQ(no.f.ui.messages().size(), 2u);
        EXPECT_EQ(no.f.ui.messages()[0].text, "Compilation unsuccessful!");
        EXPECT_EQ(no.f.ui.messages()[0].caption, "Compilation aborted.");
        EXPECT_EQ(no.f.ui.messages()[1].caption, "Input File Dump");
        EXPECT_EQ(no.f.ui.messages()[1].text, std::string_view(late).substr(late.find("{", end), 63));
    }
    // A second texture list, before any sub-material list.
    MaterialFixture textured;
    textured.textures = {TextureFixture{}};
    const std::string once = materialListText(0, {textured});
    const std::size_t at = once.rfind("\t}\n}\n");
    ListRun twice(once.substr(0, at) + lateTextures + once.substr(at), {true});
    twice.run();
    EXPECT_EQ(hex(twice.f.bytes()), hex(materialListChunk({textured}).data));
    EXPECT_EQ(twice.f.ui.questions(),
              std::vector<UiEvent>{question("readMaterial(): Expected *MATERIAL_LIST or }, but found "
                                            "*TEXTURE_LIST instead!\n Ignore and continue?")});
}

TEST(MaterialEncoder, FailuresEndWithTheirMessages) {
    struct FailCase {
        const char* name;
        std::string text;
        std::string box;
        std::string caption;
    };
    const std::string one = materialListText(0, {named("A")});
    MaterialFixture textured;
    textured.textures = {TextureFixture{}};
    const std::string withTexture = materialListText(0, {textured});
    const FailCase cases[] = {
        {"EndInsideTheScan", one.substr(0, one.find("\t}\n")), "Unexpected end of file: expected }!\n",
         "An error has occured!"},
        {"EndAtTheSlotWord", withTexture.substr(0, withTexture.find("*MAP_DIFFUSE")),
         "Unexpected end of file: expected *MAP_DIFFUSE, *MAP_SELFILLUM or *MAP_OPACITY!\n",
         "An error has occured!"},
        {"CountZeroThenAMaterial",
         "*MATERIAL_LIST\n{\n\t*MATERIAL_COUNT\t0\n" + one.substr(one.find("\t*MATERIAL\n")),
         "closeBracket(): Expected closing bracket, found *MATERIAL instead!\n", "readMaterialList"},
        {"TextureWithoutItsBrace",
         withTexture.substr(0, withTexture.find("\t\t\t}\n")) + "\t\t\t\t*EXTRA\t1\n" +
             withTexture.substr(withTexture.find("\t\t\t}\n")),
         "closeBracket(): Expected closing bracket, found *EXTRA instead!\n", "readTexture"},
    };
    for (const FailCase& c : cases) {
        ListRun r(c.text);
        EXPECT_THROW(r.run(), belmire::CompileAborted) << c.name;
        ASSERT_FALSE(r.f.ui.messages().empty()) << c.name;
        EXPECT_EQ(r.f.ui.messages()[0].text, c.box) << c.name;
        EXPECT_EQ(r.f.ui.messages()[0].caption, c.caption) << c.name;
    }
    // A huge count with Yes to every question ends at the end of the input.
    ListRun huge("*MATERIAL_LIST\n{\n\t*MATERIAL_COUNT\t2147483647\n}\n*OBJECT_LIST\n{\n}\n");
    huge.f.ui.defaultAnswer = true;
    EXPECT_THROW(huge.run(), belmire::CompileAborted);
    EXPECT_EQ(huge.f.ui.messages().back().caption, "Input File Dump");
}

// A text whose material lists nest depth levels deep, without indentation.
std::string nestedText(int depth) {
    const std::string material =
        "{\n*MATERIAL_COUNT 1\n*MATERIAL\n{\n*MATERIAL_REF_NO 0\n*MATERIAL_NAME m\n*MATERIAL_CLASS c\n"
        "*MATERIAL_AMBIENT 0x000000\n*MATERIAL_DIFFUSE 0x000000\n*MATERIAL_SPECULAR 0x000000\n"
        "*MATERIAL_SHINE 0\n*MATERIAL_SHINESTRENGTH 0\n*MATERIAL_TRANSPARENCY 0\n*MATERIAL_WIRESIZE 0\n"
        "*MATERIAL_SHADING Blinn\n*MATERIAL_XP_FALLOFF 0\n*MATERIAL_SELFILLUM 0\n*MATERIAL_FALLOFF In\n"
        "*MATERIAL_XP_TYPE Filter\n*MATERIAL_LIST\n";
    std::string text = "*MATERIAL_LIST\n";
    for (int level = 1; level < depth; ++level) text += material;
    text += "{\n*MATERIAL_COUNT 0\n}\n";
    for (int level = 1; level < depth; ++level) text += "}\n}\n";
    return text;
}

TEST(MaterialEncoder, NestingIsBoundedAtAThousandLevels) {
    ListRun deepest(nestedText(1000));
    EXPECT_EQ(deepest.run(), 1);
    EXPECT_TRUE(deepest.f.ui.events.empty());
    EXPECT_EQ(deepest.f.c.materialDepth, 0);
    EXPECT_TRUE(deepest.f.c.in.atEnd());
    // Every level above the innermost holds one material; the innermost list has no element,
    // so the deepest material's sub-material slot is 0 and no chunk follows it.
    const std::string bytes = deepest.f.bytes();
    EXPECT_EQ(bytes.size(), 999u * (16 + 12 + 70 + 2));
    EXPECT_EQ(hex(bytes.substr(bytes.size() - 8)), hex(Bytes().i32(0).i32(0).data));

    const std::string text = nestedText(1001);
    ListRun tooDeep(text);
    EXPECT_THROW(tooDeep.run(), belmire::CompileAborted);
    const std::size_t innermost = text.find("{\n*MATERIAL_COUNT 0\n");
    EXPECT_EQ(
        tooDeep.f.ui.messages(),
        (std::vector<UiEvent>{
            {UiEvent::Kind::Message, "An error has occured!",
             "readMaterialList(): Material lists are nested deeper than 1000 levels!\n", gmf::Icon::Warning},
            {UiEvent::Kind::Message, "Input File Dump", text.substr(innermost, 63), gmf::Icon::Warning}}));
}

}  // namespace
