// The keyword line readers, the brace readers, the abort path and the pattern scanner.
#include <gtest/gtest.h>

#include "belmire/compiler.h"
#include "tests/support/run.h"

namespace {

using belmire::CompileAborted;
using testing_support::Fragment;
using testing_support::UiEvent;

const UiEvent kAbortedBox{UiEvent::Kind::Message, "Compilation aborted.", "Compilation unsuccessful!",
                          gmf::Icon::Warning};

UiEvent dumpBox(std::string text) {
    return {UiEvent::Kind::Message, "Input File Dump", std::move(text), gmf::Icon::Warning};
}

TEST(Readers, KeywordMatchesByItsLeadingCharacters) {
    Fragment f("*SCENE_FIRSTFRAMES\t5\n*SCENE_FIRST\t6\n", {true});
    EXPECT_EQ(belmire::readInt(f.c, "*SCENE_FIRSTFRAME"), 5);
    EXPECT_TRUE(f.ui.questions().empty());
    EXPECT_EQ(belmire::readInt(f.c, "*SCENE_FIRSTFRAME"), 6);
    ASSERT_EQ(f.ui.questions().size(), 1u);
    EXPECT_EQ(f.ui.questions()[0].caption, "An error has occured!");
    EXPECT_EQ(
        f.ui.questions()[0].text,
        "readInt(): Expected *SCENE_FIRSTFRAME, but found *SCENE_FIRST instead!\n Ignore and continue?");
}

TEST(Readers, EveryPromptTextAsTheSystemWritesIt) {
    struct Case {
        void (*read)(belmire::Compiler&);
        std::string prompt;
    };
    const Case cases[] = {
        {[](belmire::Compiler& c) { belmire::readInt(c, "*K"); },
         "readInt(): Expected *K, but found *X instead!\n Ignore and continue?"},
        {[](belmire::Compiler& c) { belmire::readString(c, "*K"); },
         "readString(): Expected *K, but found *X instead!\n Ignore and continue?"},
        {[](belmire::Compiler& c) { belmire::readRGB(c, "*K"); },
         "readRGB(): Expected *K, but found *X instead!\n Ignroe and continue?"},
        {[](belmire::Compiler& c) { belmire::readFloat(c, "*K"); },
         "readFloat(): Expected *K, but found *X instead!\nIgnore and continue?"},
        {[](belmire::Compiler& c) { belmire::readNothing(c, "*K"); },
         "readNothing(): Expected *K, but found *X instead!\n Ignore and continue?"},
    };
    for (const Case& k : cases) {
        // Yes goes on as if the word had matched.
        Fragment yes("*X\t0x1\n", {true});
        k.read(yes.c);
        ASSERT_EQ(yes.ui.questions().size(), 1u);
        EXPECT_EQ(yes.ui.questions()[0].text, k.prompt);
        EXPECT_TRUE(yes.ui.messages().empty());
        // No aborts, then the input dump shows what follows the line.
        Fragment no("*X\t0x1\nnext line\n", {false});
        EXPECT_THROW(k.read(no.c), CompileAborted);
        auto boxes = no.ui.messages();
        ASSERT_EQ(boxes.size(), 2u) << k.prompt;
        EXPECT_EQ(boxes[0], kAbortedBox);
        EXPECT_EQ(boxes[1].caption, "Input File Dump");
    }
}

TEST(Readers, IntegerForms) {
    Fragment f("*A\t0x1A\n*A\t010\n*A\t-1\n*A\t+7\n*A\tnone\n*A 12abc\n");
    EXPECT_EQ(belmire::readInt(f.c, "*A"), 26);
    EXPECT_EQ(belmire::readInt(f.c, "*A"), 8);
    EXPECT_EQ(belmire::readInt(f.c, "*A"), -1);
    EXPECT_EQ(belmire::readInt(f.c, "*A"), 7);
    // No number: 0, and the input stands at the word that is not one.
    Fragment g("*A\tnone\n");
    EXPECT_EQ(belmire::readInt(g.c, "*A"), 0);
    EXPECT_EQ(g.c.in.rest(), "none\n");
}

TEST(Readers, FloatForms) {
    Fragment f("*F\t1.500000\n*F -2\n*F\t1e3\n*F\t0.1\n");
    EXPECT_EQ(belmire::readFloat(f.c, "*F"), 1.5f);
    EXPECT_EQ(belmire::readFloat(f.c, "*F"), -2.0f);
    EXPECT_EQ(belmire::readFloat(f.c, "*F"), 1000.0f);
    EXPECT_EQ(belmire::readFloat(f.c, "*F"), 0.1f);
}

TEST(Readers, StringTakesTheRestOfItsLineOnly) {
    Fragment f("*N\t  two  \n*N\n*NEXT\tvalue\n*N\tcr\r\n*N\t(null)\n*N\tlast");
    EXPECT_EQ(belmire::readString(f.c, "*N"), "two  ");
    // An empty value stays empty; the next line is still there for the next reader.
    EXPECT_EQ(belmire::readString(f.c, "*N"), "");
    EXPECT_EQ(belmire::readString(f.c, "*NEXT"), "value");
    EXPECT_EQ(belmire::readString(f.c, "*N"), "cr");
    EXPECT_EQ(belmire::readString(f.c, "*N"), "(null)");
    EXPECT_EQ(belmire::readString(f.c, "*N"), "last");
    EXPECT_TRUE(f.ui.questions().empty());
}

TEST(Readers, ColourWords) {
    struct Case {
        const char* text;
        unsigned char r, g, b;
    };
    const Case cases[] = {
        {"*C\t0xff8000\n", 0xFF, 0x80, 0x00},
        {"*C\t0xFF8000\n", 0xFF, 0x80, 0x00},
        {"*C 0x0AfF10\n", 0x0A, 0xFF, 0x10},
        // 'G' counts 23, and 23 * 16 keeps its low eight bits.
        {"*C\t0xG00000\n", 0x70, 0x00, 0x00},
        // A short word: the missing pairs are 00. No "0x": nothing is read.
        {"*C\t0x12\n", 0x12, 0x00, 0x00},
        {"*C\t123456\n", 0x00, 0x00, 0x00},
    };
    for (const Case& c : cases) {
        Fragment f(c.text);
        belmire::Rgb rgb = belmire::readRGB(f.c, "*C");
        EXPECT_EQ(rgb.bytes[0], c.r) << c.text;
        EXPECT_EQ(rgb.bytes[1], c.g) << c.text;
        EXPECT_EQ(rgb.bytes[2], c.b) << c.text;
        EXPECT_EQ(rgb.bytes[3], 0) << c.text;
    }
}

TEST(Readers, IndentationOfAnyKind) {
    const char* texts[] = {
        "\t\t\t*A\t1\n", "*A\t1\n", "      *A\t1\n", "\n\n  \t\n*A\t1\n", "\r\n\t*A\t1\r\n",
    };
    for (const char* text : texts) {
        Fragment f(text, {}, 3);
        EXPECT_EQ(belmire::readInt(f.c, "*A"), 1) << text;
        EXPECT_TRUE(f.ui.questions().empty()) << text;
    }
}

TEST(Brackets, CountOpenBlocksAndFailWithTheirCaptions) {
    Fragment f("{\n\t{extra\n\t}\n}\n");
    belmire::openBracket(f.c);
    belmire::openBracket(f.c);
    EXPECT_EQ(f.c.indentDepth, 2);
    belmire::closeBracket(f.c, "inner");
    belmire::closeBracket(f.c, "outer");
    EXPECT_EQ(f.c.indentDepth, 0);

    Fragment open("[\nrest");
    EXPECT_THROW(belmire::openBracket(open.c), CompileAborted);
    EXPECT_EQ(open.ui.messages(),
              (std::vector<UiEvent>{
                  {UiEvent::Kind::Message, "An error has occured!",
                   "openBracket(): Expected opening bracket, found [ instead!\n", gmf::Icon::Warning},
                  dumpBox("rest")}));
    EXPECT_TRUE(open.ui.questions().empty());

    Fragment close("*KEY\t1\n}\n", {}, 1);
    EXPECT_THROW(belmire::closeBracket(close.c, "readScene"), CompileAborted);
    EXPECT_EQ(close.ui.messages(),
              (std::vector<UiEvent>{
                  {UiEvent::Kind::Message, "readScene",
                   "closeBracket(): Expected closing bracket, found *KEY instead!\n", gmf::Icon::Warning},
                  dumpBox("1\n}\n")}));
}

TEST(Abort, InputDumpShowsAtMost63BytesAndStopsAtNul) {
    std::string longRest(100, 'z');
    Fragment f("[ " + longRest);
    EXPECT_THROW(belmire::openBracket(f.c), CompileAborted);
    EXPECT_EQ(f.ui.messages().back(), dumpBox(std::string(63, 'z')));

    Fragment g(std::string("[ ab\0cd", 7));
    EXPECT_THROW(belmire::openBracket(g.c), CompileAborted);
    EXPECT_EQ(g.ui.messages().back(), dumpBox("ab"));
}

TEST(Abort, EndOfInputWhereALineIsExpectedNeverLoops) {
    // Even answering Yes to everything, each reader gives up at the end of the input.
    std::vector<void (*)(belmire::Compiler&)> readers = {
        [](belmire::Compiler& c) { belmire::readInt(c, "*A"); },
        [](belmire::Compiler& c) { belmire::readString(c, "*A"); },
        [](belmire::Compiler& c) { belmire::readRGB(c, "*A"); },
        [](belmire::Compiler& c) { belmire::readFloat(c, "*A"); },
        [](belmire::Compiler& c) { belmire::readNothing(c, "*A"); },
        [](belmire::Compiler& c) { belmire::openBracket(c); },
        [](belmire::Compiler& c) { belmire::closeBracket(c, "x"); },
    };
    for (auto read : readers) {
        Fragment f("  \n\t\n");
        f.ui.defaultAnswer = true;
        EXPECT_THROW(read(f.c), CompileAborted);
        ASSERT_FALSE(f.ui.messages().empty());
        EXPECT_EQ(f.ui.messages()[0].text.rfind("Unexpected end of file", 0), 0u) << f.ui.messages()[0].text;
    }
}

TEST(Scanner, PatternsFollowTheFormattedInputRules) {
    Fragment f("*TM_ROW0 1.5\t2\t-3e1\n*TM_ROW1\t4.000000\t5.000000\t6.000000\n*TM_ROW27\t8\t9\n");
    float a[3], b[3], c[3];
    EXPECT_EQ(belmire::scan(f.c, "*TM_ROW0\t%f\t%f\t%f\n", &a[0], &a[1], &a[2]), 3);
    EXPECT_EQ(belmire::scan(f.c, "*TM_ROW1\t%f\t%f\t%f\n", &b[0], &b[1], &b[2]), 3);
    // No white space at all between the row number and the value matches too.
    EXPECT_EQ(belmire::scan(f.c, "*TM_ROW2\t%f\t%f\t%f\n", &c[0], &c[1], &c[2]), 3);
    EXPECT_EQ(a[0], 1.5f);
    EXPECT_EQ(a[2], -30.0f);
    EXPECT_EQ(b[2], 6.0f);
    EXPECT_EQ(c[0], 7.0f);
    EXPECT_EQ(c[2], 9.0f);
}

TEST(Scanner, StopsAtTheFirstMismatchAndLeavesTheRestZero) {
    Fragment f("*X 1 oops 3\n");
    std::int32_t x = 99, y = 99, z = 99;
    EXPECT_EQ(belmire::scan(f.c, "*X %i %i %i", &x, &y, &z), 1);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(z, 0);
    EXPECT_EQ(f.c.in.rest(), "oops 3\n");

    Fragment g("*Y\t7 skip word 9\n");
    std::int32_t v = 0;
    std::string_view w;
    EXPECT_EQ(belmire::scan(g.c, "*Y%*i%*s%s%i", &w, &v), 2);
    EXPECT_EQ(w, "word");
    EXPECT_EQ(v, 9);

    Fragment h("*Z 5");
    std::int32_t n = 0;
    h.ui.defaultAnswer = true;
    EXPECT_THROW(belmire::scan(h.c, "*Z %i %i", &n, &n), CompileAborted);
}

TEST(Matching, CharacterCountsDecideExactOrPrefix) {
    using belmire::matchesPrefix;
    EXPECT_TRUE(matchesPrefix("*GEOMOBJECTS", "*GEOMOBJECT", 11));
    EXPECT_TRUE(matchesPrefix("*LIGHT", "*LIGHT", 7));
    EXPECT_FALSE(matchesPrefix("*LIGHTS", "*LIGHT", 7));
    EXPECT_TRUE(matchesPrefix("*GMID_HAVOK_RBCOLLECTIOX", "*GMID_HAVOK_RBCOLLECTION", 23));
    EXPECT_FALSE(matchesPrefix("*GMID_HAVOK_RBCOLLECT", "*GMID_HAVOK_RBCOLLECTION", 23));
    EXPECT_FALSE(matchesPrefix("*MATERIAL_XP_FALLO", "*MATERIAL_XP_FALLOF"));
    EXPECT_TRUE(matchesPrefix("*MATERIAL_XP_FALLOFF", "*MATERIAL_XP_FALLOF"));
}

}  // namespace
