// The physics body encoders: the bytes of each block, their size rules, the optional names,
// the collection's child loop and the pair lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "belmire/compiler.h"
#include "tests/support/bytes.h"
#include "tests/support/run.h"

namespace {

using testing_support::Bytes;
using testing_support::Fragment;
using testing_support::hex;
namespace kind = gmf::ChunkType;

// The block starts at its brace, since the reader is called after the keyword. The gravity
// argument is one line without its line break, and bytes is a run of whole lines with theirs. The
// other values are fixed and must agree with simobjectFields.
std::string simobjectText(const std::string& name, const std::string& gravity, const std::string& bytes) {
    return "\t{\n\t\t*NODE_NAME\t" + name + "\n\t\t" + gravity +
           "\n"
           "\t\t*WORLDSCALE\t1.000000\n"
           "\t\t*SIMTOLERANCE\t0.001000\n"
           "\t\t*RESOLVER\t2\n" +
           bytes +
           "\t\t*UPDATES_PER_TIMESTEP\t1.500000\n"
           "\t\t*NUM_COLLISION_PAIRS\t-7\n"
           "\t}\n";
}

// The three flag lines show the cut to one byte: 256 becomes 0, -1 becomes 255 and 1 stays 1.
const std::string kByteLines =
    "\t\t*INCLUDE_DRAG\t256\n"
    "\t\t*LINEAR_DRAG\t0.250000\n"
    "\t\t*ANGULAR_DRAG\t0.125000\n"
    "\t\t*INCLUDE_DEACTIVATOR\t-1\n"
    "\t\t*SHORTFREQ\t4.000000\n"
    "\t\t*LONGFREQ\t60.000000\n"
    "\t\t*USE_FAST_SUBSPACE\t1\n";

// The 51 bytes after the name.
Bytes simobjectFields(float gx, float gy, float gz) {
    // Twelve four-byte values and three single bytes: 48 + 3 = 51. The order is that of the text
    // lines, and only gravity varies between tests.
    return Bytes()
        .f32(gx)
        .f32(gy)
        .f32(gz)
        .f32(1)
        .f32(0.001f)
        .i32(2)
        .u8(0)
        .f32(0.25f)
        .f32(0.125f)
        .u8(255)
        .f32(4)
        .f32(60)
        .u8(1)
        .f32(1.5f)
        .i32(-7);
}

// The simulation object's size field holds its body length less four.
Bytes simobjectChunk(const Bytes& body) {
    // For the name World the name field is 4 + 5 + 1 = 10 bytes, so the body is 61 bytes and the
    // size says 57. The body must hold at least four bytes, or the unsigned subtraction wraps;
    // even an absent name fills that many.
    return Bytes()
        .header(kind::GMID_HAVOK_SIMOBJECT, static_cast<std::uint32_t>(body.size() - 4))
        .append(body);
}

TEST(PhysicsEncodeSimobject, FieldsSizeAndOptionalName) {
    // Checks the helper first, because a wrong field there would otherwise look like an encoder
    // failure in each case.
    ASSERT_EQ(simobjectFields(0, 0, 0).size(), 51u);
    struct Case {
        std::string name;
        Bytes field;
    };
    // Only a value that begins with "(null)" is absent.
    const Case cases[] = {
        {"World", Bytes().str("World")},
        {"(null)", Bytes().u32(0)},
        {"(null) world", Bytes().u32(0)},
        {"null", Bytes().str("null")},
        {"a name with spaces", Bytes().str("a name with spaces")},
    };
    for (const Case& c : cases) {
        Fragment f(simobjectText(c.name, "*GRAVITY\t0.000000 -9.810000 0.500000", kByteLines));
        belmire::readHavokSimobject(f.c);
        EXPECT_EQ(hex(f.bytes()),
                  hex(simobjectChunk(Bytes().append(c.field).append(simobjectFields(0, -9.81f, 0.5f))).data))
            << c.name;
        EXPECT_EQ(f.c.indentDepth, 0);
        EXPECT_TRUE(f.ui.events.empty()) << c.name;
    }
}

TEST(PhysicsEncodeSimobject, GravityLineForms) {
    struct Case {
        std::string line;
        float x, y, z;
    };
    // The form *GRAVITY1 2 3 shows that no blank is needed between the keyword and the first
    // number, and 3e1 is read as 30. Numbers found before the line runs out are kept, so 1 2 gives
    // 1, 2, 0.
    const Case cases[] = {
        {"*GRAVITY\t1 2 3", 1, 2, 3},
        {"*GRAVITY 1.5\t\t-2  3e1", 1.5f, -2, 30},
        {"*GRAVITY1 2 3", 1, 2, 3},
        // A line that does not fit its pattern leaves zeros and asks nothing.
        {"*GRAVITY\t1 2", 1, 2, 0},
        {"*GRAVITY", 0, 0, 0},
    };
    for (const Case& c : cases) {
        Fragment f(simobjectText("W", c.line, kByteLines));
        belmire::readHavokSimobject(f.c);
        EXPECT_EQ(hex(f.bytes()),
                  hex(simobjectChunk(Bytes().str("W").append(simobjectFields(c.x, c.y, c.z))).data))
            << c.line;
        EXPECT_TRUE(f.ui.events.empty()) << c.line;
    }
}

std::string tmText() {
    return "\t\t\t\t*NODE_TM\n\t\t\t\t{\n\t\t\t\t\t*NODE_NAME\tCrate\n"
           "\t\t\t\t\t*TM_ROW0 1.000000\t0.000000\t0.000000\n"
           "\t\t\t\t\t*TM_ROW1 0.000000\t1.000000\t0.000000\n"
           "\t\t\t\t\t*TM_ROW2 0.000000\t0.000000\t1.000000\n"
           "\t\t\t\t\t*TM_ROW3 3.000000\t-0.500000\t12.000000\n"
           "\t\t\t\t}\n";
}

// The values repeat the rows of tmText: the identity, then 3, -0.5, 12. They are all exact as
// floats, so the bytes can be compared without a tolerance.
Bytes tmChunk() {
    Bytes body = Bytes().str("Crate");
    const float values[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 3, -0.5f, 12};
    for (float v : values) body.f32(v);
    return Bytes().chunk(kind::NODE_TM, body);
}

// The text half of a pair with BodyBytes. A test changes a field here and its encoded form there,
// and leaves the rest at the defaults.
struct BodyText {
    std::string name = "Crate";
    std::string geometryProxy = "CrateProxy";
    std::string displayProxy = "(null)";
    std::string geoType = "Plane";
    // Begins with the value of *USE_DISPLAY_PROXY and goes on with the next two lines, without a
    // final line break. A replacement must keep this shape, because bodyText puts it straight
    // after that keyword.
    std::string bytes = "1\n\t\t\t\t*DISABLE_COLLISIONS\t-1\n\t\t\t\t*INACTIVE\t0";
};

// A rigid body block as ardune writes it, from its keyword line on.
std::string bodyText(const BodyText& t = {}) {
    return "\t\t\t*GMID_HAVOK_RIGIDBODY\n\t\t\t{\n\t\t\t\t*NODE_NAME\t" + t.name +
           "\n"
           "\t\t\t\t*MASS\t2.500000\n"
           "\t\t\t\t*ELASTICITY\t0.300000\n"
           "\t\t\t\t*FRICTION\t0.500000\n"
           "\t\t\t\t*OPTIMIZATION_LEVEL\t1.000000\n"
           "\t\t\t\t*UNYIELDING\t-1\n"
           "\t\t\t\t*SIMULATION_GEOMETRY\t2\n"
           "\t\t\t\t*GEOMETRY_PROXY_NAME\t" +
           t.geometryProxy + "\n\t\t\t\t*USE_DISPLAY_PROXY\t" + t.bytes + "\n\t\t\t\t*DISPLAY_PROXY_NAME\t" +
           t.displayProxy + "\n" + tmText() + "\t\t\t\t*HAVOK_GEO_TYPE\t" + t.geoType +
           "\n"
           "\t\t\t\t*NUMBER_OF_CHILDREN\t3\n"
           "\t\t\t}\n";
}

// Each default is the encoded form of the same field in BodyText: the display proxy "(null)"
// becomes four zero bytes, Plane becomes 1, and the flags 1, -1, 0 become the bytes 1, 255, 0.
struct BodyBytes {
    Bytes name = Bytes().str("Crate");
    Bytes geometryProxy = Bytes().str("CrateProxy");
    Bytes displayProxy = Bytes().u32(0);
    std::int32_t geoType = 1;
    Bytes bytes = Bytes().u8(1).u8(255).u8(0);
};

// A rigid body chunk; its size field is 0.
Bytes bodyChunk(const BodyBytes& b = {}) {
    // *UNYIELDING is written as a full 32-bit -1, unlike *DISABLE_COLLISIONS, where the same -1
    // becomes one byte. The nested transform keeps its own real size although the outer size is 0.
    return Bytes()
        .header(kind::GMID_HAVOK_RIGIDBODY, 0)
        .append(b.name)
        .f32(2.5f)
        .f32(0.3f)
        .f32(0.5f)
        .f32(1)
        .i32(-1)
        .i32(2)
        .append(b.geometryProxy)
        .append(b.bytes)
        .append(b.displayProxy)
        .append(tmChunk())
        .i32(b.geoType)
        .i32(3);
}

// Runs readHavokRB on a block after its keyword line, as readHavokRBList calls it.
std::string encodeBody(const std::string& block, std::vector<testing_support::UiEvent>* events = nullptr) {
    // Drops the keyword line: find gives the first brace after three tabs, which is the block's
    // own, as the transform's brace comes later. Text without such a brace makes substr throw.
    Fragment f(block.substr(block.find("\t\t\t{")), {}, 3);
    f.c.in.skipWhiteSpace();
    belmire::readHavokRB(f.c);
    EXPECT_EQ(f.c.indentDepth, 3);
    if (events) *events = f.ui.events;
    return f.bytes();
}

TEST(PhysicsEncodeRigidBody, GeoTypeWords) {
    struct Case {
        std::string word;
        std::int32_t code;
    };
    // Only the first eight characters count, and their case matters: Standardized is 0, while
    // standard and Stand are 1. A word that does not match, even an empty one, gives 1 without a
    // question.
    const Case cases[] = {
        {"Standard", 0}, {"Plane", 1}, {"Standardized", 0}, {"Standard ", 0}, {"standard", 1},
        {"Stand", 1},    {"", 1},
    };
    for (const Case& c : cases) {
        BodyText t;
        t.geoType = c.word;
        BodyBytes b;
        b.geoType = c.code;
        std::vector<testing_support::UiEvent> events;
        EXPECT_EQ(hex(encodeBody(bodyText(t), &events)), hex(bodyChunk(b).data)) << c.word;
        EXPECT_TRUE(events.empty()) << c.word;
    }
}

TEST(PhysicsEncodeRigidBody, NamesAndByteFields) {
    struct Case {
        const char* name;
        BodyText text;
        BodyBytes bytes;
    };
    // The body's own name keeps "(null)" as text; the proxy names take it as absent.
    BodyText nullText;
    nullText.name = "(null)";
    nullText.geometryProxy = "(null)";
    nullText.displayProxy = "(null)";
    BodyBytes nullBytes;
    // The length 7 counts the closing zero byte. The string is built with an explicit length,
    // since a plain literal would end at that zero and give six bytes.
    nullBytes.name = Bytes().u32(7).raw(std::string("(null)\0", 7));
    nullBytes.geometryProxy = Bytes().u32(0);
    nullBytes.displayProxy = Bytes().u32(0);
    BodyText proxies;
    // A proxy name may contain a blank, so it has to be read to the end of its line.
    proxies.displayProxy = "Show Me";
    BodyBytes proxyBytes;
    proxyBytes.displayProxy = Bytes().str("Show Me");
    // Byte fields keep their low 8 bits.
    BodyText wide;
    // 511 is 256 + 255, so its low byte is 255, while 256 leaves 0.
    wide.bytes = "256\n\t\t\t\t*DISABLE_COLLISIONS\t-1\n\t\t\t\t*INACTIVE\t511";
    BodyBytes wideBytes;
    wideBytes.bytes = Bytes().u8(0).u8(255).u8(255);
    const Case cases[] = {
        {"AllNull", nullText, nullBytes},
        {"DisplayProxy", proxies, proxyBytes},
        {"WideBytes", wide, wideBytes},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hex(encodeBody(bodyText(c.text))), hex(bodyChunk(c.bytes).data)) << c.name;
    }
}

// A rigid body list as ardune writes it: the COUNT line before the keyword, then the block.
std::string listText(const std::string& outer, const std::string& inner, int bodies) {
    // The outer and inner counts are separate so that a test can show which one is used. The
    // number of bodies is separate from both, so the text can disagree with its own count.
    std::string text =
        "\t\t*COUNT\t" + outer + "\n\t\t*GMID_HAVOK_RIGIDBODY_LIST\n\t\t{\n\t\t\t*COUNT\t" + inner + "\n";
    for (int i = 0; i < bodies; ++i) text += bodyText();
    return text + "\t\t}\n";
}

// Every list chunk has the size 0.
Bytes listChunk(std::int32_t count, int bodies) {
    // The count is written as given, even when negative, and does not depend on how many bodies
    // follow.
    Bytes b = Bytes().header(kind::GMID_HAVOK_RIGIDBODY_LIST, 0).i32(count);
    for (int i = 0; i < bodies; ++i) b.append(bodyChunk());
    return b;
}

std::string pairsText(const std::string& count, const std::vector<std::string>& lines) {
    std::string text = "\t\t*GMID_HAVOK_DIS_COLLISION_PAIRS\n\t\t{\n\t\t\t*COUNT\t" + count + "\n";
    for (const std::string& line : lines) text += "\t\t\t" + line + "\n";
    return text + "\t\t}\n";
}

Bytes pairsChunk(std::int32_t count, const std::vector<std::pair<std::string, std::string>>& names) {
    // A pair has no header of its own. It is two strings, each with its length and closing zero,
    // so the pair a, b takes 6 + 6 = 12 bytes.
    Bytes b = Bytes().header(kind::GMID_HAVOK_DIS_COLLISION_PAIRS, 0).i32(count);
    for (const auto& [x, y] : names) b.str(x).str(y);
    return b;
}

// Leaves the block open: a test adds the children and the closing brace, or leaves the brace out
// to cut the input short.
const std::string kCollectionStart =
    "\t{\n\t\t*NODE_NAME\tRig\n\t\t*NUM_DISABLED_PAIRS\t1\n\t\t*SOLVER_TYPE\t-2\n";

// The collection's size field is its body length, children included.
Bytes collectionChunk(const Bytes& children, const Bytes& name = Bytes().str("Rig")) {
    // With the name Rig and no children the body is 8 + 4 + 4 = 16 bytes. The lists inside still
    // carry 0 as their size, so this is the size that covers them.
    return Bytes().chunk(kind::GMID_HAVOK_RBCOLLECTION, Bytes().append(name).i32(1).i32(-2).append(children));
}

TEST(PhysicsEncodeCollection, ChildrenInEveryOrder) {
    struct Case {
        const char* name;
        std::string text;
        Bytes children;
    };
    // The chunks come out in the order of the text, because the next word decides which child is
    // read. An immediate closing brace is a valid collection, and a count of zero or less reads no
    // bodies or pairs but still writes its chunk.
    const Case cases[] = {
        {"AsArduneWritesThem",
         listText("1", "1", 1) + listText("2", "2", 2) + pairsText("1", {"{ Crate\tFloor }"}),
         Bytes().append(listChunk(1, 1)).append(listChunk(2, 2)).append(pairsChunk(1, {{"Crate", "Floor"}}))},
        {"PairsFirst", pairsText("1", {"{ a\tb }"}) + listText("1", "1", 1),
         Bytes().append(pairsChunk(1, {{"a", "b"}})).append(listChunk(1, 1))},
        {"PairsBetweenLists", listText("0", "0", 0) + pairsText("0", {}) + listText("1", "1", 1),
         Bytes().append(listChunk(0, 0)).append(pairsChunk(0, {})).append(listChunk(1, 1))},
        {"NoChildren", "", Bytes()},
        // The count inside the braces decides; the one before the keyword is dropped.
        {"OuterCountIgnored", listText("99", "1", 1) + listText("-5", "0", 0),
         Bytes().append(listChunk(1, 1)).append(listChunk(0, 0))},
        {"NegativeCounts", listText("-3", "-3", 0) + pairsText("-1", {}),
         Bytes().append(listChunk(-3, 0)).append(pairsChunk(-1, {}))},
        // A list without its COUNT line is reached by its keyword.
        {"ListWithoutCountLine",
         "\t\t*GMID_HAVOK_RIGIDBODY_LIST\n\t\t{\n\t\t\t*COUNT\t0\n\t\t}\n" + listText("1", "1", 1),
         Bytes().append(listChunk(0, 0)).append(listChunk(1, 1))},
    };
    for (const Case& c : cases) {
        // *NEXT stands for whatever follows the collection. It must remain as the whole rest, so
        // the reader has to take its closing brace and the line break but nothing more.
        Fragment f(kCollectionStart + c.text + "\t}\n*NEXT", {}, 1);
        belmire::readHavokRBCollection(f.c);
        EXPECT_EQ(hex(f.bytes()), hex(collectionChunk(c.children).data)) << c.name;
        EXPECT_EQ(f.c.indentDepth, 1) << c.name;
        EXPECT_TRUE(f.ui.events.empty()) << c.name;
        EXPECT_EQ(f.c.in.rest(), "*NEXT") << c.name;
    }
}

TEST(PhysicsEncodeCollection, NullNameIsText) {
    // Unlike the simulation object, the collection has no absent name: "(null)" gives the length 7
    // and seven bytes, not four zero bytes.
    Fragment f("\t{\n\t\t*NODE_NAME\t(null)\n\t\t*NUM_DISABLED_PAIRS\t0\n\t\t*SOLVER_TYPE\t0\n\t}\n", {}, 1);
    belmire::readHavokRBCollection(f.c);
    EXPECT_EQ(hex(f.bytes()), hex(Bytes()
                                      .chunk(kind::GMID_HAVOK_RBCOLLECTION,
                                             Bytes().u32(7).raw(std::string("(null)\0", 7)).i32(0).i32(0))
                                      .data));
}

TEST(PhysicsEncodeCollection, UnexpectedTokenStopsTheRun) {
    struct Case {
        std::string children;
        std::string token, dump;
    };
    // The first word is the start of the list keyword and *COUN the start of *COUNT, so a partial
    // match is not enough. The 300 letters must come back whole in the message.
    const Case cases[] = {
        {"\t\t*GMID_HAVOK_RIGIDBODY\n\t\t{\n", "*GMID_HAVOK_RIGIDBODY", "{\n"},
        {"\t\t*COUN\t1\n", "*COUN", "1\n"},
        {"\t\t" + std::string(300, 'x') + "\n\t}\n", std::string(300, 'x'), "}\n"},
    };
    for (const Case& c : cases) {
        Fragment f(kCollectionStart + c.children, {}, 1);
        EXPECT_THROW(belmire::readHavokRBCollection(f.c), belmire::CompileAborted);
        auto messages = f.ui.messages();
        ASSERT_EQ(messages.size(), 2u) << c.token;
        EXPECT_EQ(messages[0].caption, "An error has occured!");
        EXPECT_EQ(messages[0].text, c.token);
        EXPECT_EQ(messages[0].icon, gmf::Icon::Warning);
        EXPECT_EQ(messages[1].caption, "Input File Dump");
        EXPECT_EQ(messages[1].text, c.dump);
        EXPECT_TRUE(f.ui.questions().empty());
    }
}

TEST(PhysicsEncodeCollection, EndOfInputAborts) {
    // The input ends before a child, then after an outer count, then, cut to 50 characters, inside
    // the inner *COUNT at *CO.
    const std::string texts[] = {
        kCollectionStart,
        kCollectionStart + "\t\t*COUNT\t1\n",
        kCollectionStart + listText("1", "1", 0).substr(0, 50),
        // Far more pairs than lines: the lines run out, the loop does not.
        kCollectionStart +
            "\t\t*GMID_HAVOK_DIS_COLLISION_PAIRS\n\t\t{\n\t\t\t*COUNT\t2000000000\n\t\t}\n\t}\n",
    };
    for (const std::string& text : texts) {
        Fragment f(text, {}, 1);
        EXPECT_THROW(belmire::readHavokRBCollection(f.c), belmire::CompileAborted) << text;
        ASSERT_FALSE(f.ui.messages().empty());
        // With position 0, rfind tests only the start of the text, so whatever follows those words
        // may vary.
        EXPECT_EQ(f.ui.messages()[0].text.rfind("Unexpected end of file", 0), 0u) << f.ui.messages()[0].text;
    }
}

TEST(PhysicsEncodePairs, PairLines) {
    struct Case {
        std::string line;
        std::string first, second;
    };
    const std::string longName(700, 'n');
    // An integer is skipped only when a name is left after it: in "7 12" and "8 13" the names are
    // 12 and 13, but "12" and "-3" alone are the names themselves. The closing brace ends a name
    // even with no blank before it.
    const Case cases[] = {
        {"{ Crate\tFloor }", "Crate", "Floor"},
        // The integers before the names carry nothing.
        {"{ 1 Crate\t2 Floor }", "Crate", "Floor"},
        {"{ 1 Crate\tFloor }", "Crate", "Floor"},
        {"{ Crate\t-2 Floor }", "Crate", "Floor"},
        // Names of digits or with a sign are read whole when no integer stands before them.
        {"{ 12\t-3 }", "12", "-3"},
        {"{ 2box\t+lid }", "2box", "+lid"},
        {"{ 7 12\t8 13 }", "12", "13"},
        {"{ " + longName + "\t" + longName + "x }", longName, longName + "x"},
        {"{Crate Floor}", "Crate", "Floor"},
        {"{  Crate \t  Floor  }  \r", "Crate", "Floor"},
        // Missing names are empty.
        {"{ Crate }", "Crate", ""},
    };
    for (const Case& c : cases) {
        // The fixed pair a, b after the tested line shows that exactly one line was consumed for
        // the first pair.
        Fragment f("\t\t{\n\t\t\t*COUNT\t2\n\t\t\t" + c.line + "\n\t\t\t{ a\tb }\n\t\t}\n", {}, 2);
        belmire::readHavokDisabledPairs(f.c);
        EXPECT_EQ(hex(f.bytes()), hex(pairsChunk(2, {{c.first, c.second}, {"a", "b"}}).data)) << c.line;
        EXPECT_EQ(f.c.indentDepth, 2);
        EXPECT_TRUE(f.ui.events.empty()) << c.line;
    }
}

TEST(PhysicsEncodeList, CountDrivesTheBodies) {
    struct Case {
        std::string text;
        Bytes bytes;
    };
    const Case cases[] = {
        {"\t\t{\n\t\t\t*COUNT\t0\n\t\t}\n", listChunk(0, 0)},
        {"\t\t{\n\t\t\t*COUNT\t-1\n\t\t}\n", listChunk(-1, 0)},
        {"\t\t{\n\t\t\t*COUNT\t2\n" + bodyText() + bodyText() + "\t\t}\n", listChunk(2, 2)},
    };
    for (const Case& c : cases) {
        Fragment f(c.text, {}, 2);
        belmire::readHavokRBList(f.c);
        EXPECT_EQ(hex(f.bytes()), hex(c.bytes.data)) << c.text;
        EXPECT_TRUE(f.ui.events.empty());
    }
    // A count beyond the bodies there are asks about the brace, and No stops.
    Fragment f("\t\t{\n\t\t\t*COUNT\t2147483647\n" + bodyText() + "\t\t}\n", {false}, 2);
    // After the one body the closing brace stands where the next *GMID_HAVOK_RIGIDBODY is
    // expected. The queued No ends the run there, so the largest 32-bit count does not lead to a
    // long loop.
    EXPECT_THROW(belmire::readHavokRBList(f.c), belmire::CompileAborted);
    ASSERT_EQ(f.ui.questions().size(), 1u);
    EXPECT_EQ(f.ui.questions()[0].text,
              "readNothing(): Expected *GMID_HAVOK_RIGIDBODY, but found } instead!\n Ignore and continue?");
}

// The object list's rows: the simulation object's keyword exactly, the collection's over 23
// characters, so its last letter is not compared.
TEST(PhysicsEncodeObjectRows, KeywordsAsMatched) {
    const std::string collection =
        "\t{\n\t\t*NODE_NAME\tR\n\t\t*NUM_DISABLED_PAIRS\t0\n\t\t*SOLVER_TYPE\t0\n\t}\n";
    const std::string sim = simobjectText("W", "*GRAVITY\t0 0 0", kByteLines);
    struct Case {
        std::string keyword, block;
        bool known;
    };
    // The collection's keyword has 24 characters. *GMID_HAVOK_RBCOLLECTIO has 23 and passes, one
    // letter less fails, and an extra S lies beyond the compared part. The simulation object
    // refuses the same extra S.
    const Case cases[] = {
        {"*GMID_HAVOK_SIMOBJECT", sim, true},
        {"*GMID_HAVOK_SIMOBJECTS", sim, false},
        {"*GMID_HAVOK_RBCOLLECTION", collection, true},
        {"*GMID_HAVOK_RBCOLLECTIOX", collection, true},
        {"*GMID_HAVOK_RBCOLLECTIONS", collection, true},
        {"*GMID_HAVOK_RBCOLLECTIO", collection, true},
        {"*GMID_HAVOK_RBCOLLECTI", collection, false},
    };
    for (const Case& c : cases) {
        Fragment f("*OBJECT_LIST\n{\n\t*OBJECT_COUNT\t1\n\t" + c.keyword + "\n" + c.block + "}");
        if (!c.known) {
            EXPECT_THROW(belmire::readObjectList(f.c), belmire::CompileAborted) << c.keyword;
            ASSERT_FALSE(f.ui.messages().empty());
            EXPECT_EQ(f.ui.messages()[0].text, "readObjectList(): Unknown object type " + c.keyword + "!\n");
            // The aborted run leaves no complete object list, so the byte checks below do not
            // apply.
            continue;
        }
        belmire::readObjectList(f.c);
        std::string bytes = f.bytes();
        // The list's header takes 12 bytes and the count 4, so the object's type starts at 16. The
        // length is asserted first because substr throws when its start is past the end.
        ASSERT_GE(bytes.size(), 24u) << c.keyword;
        // The object list's header and count, then the object's type.
        bool isSim = c.block == sim;
        EXPECT_EQ(bytes.substr(16, 4), Bytes().u32(isSim ? 30 : 31).data) << c.keyword;
        EXPECT_TRUE(f.ui.events.empty()) << c.keyword;
    }
}

}  // namespace
