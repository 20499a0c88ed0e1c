// The object list encoder with its dispatch, the geometry object and the node transform.
#include <gtest/gtest.h>

#include <string>

#include "belmire/compiler.h"
#include "tests/support/bytes.h"
#include "tests/support/run.h"

namespace {

using belmire::CompileAborted;
using testing_support::Bytes;
using testing_support::Fragment;
using testing_support::hex;
using testing_support::UiEvent;

// The node transform shared by the geometry object texts below. Its name and twelve numbers are
// the defaults of tmChunk, and geomChunk relies on those defaults, so a change to one needs the
// same change in the other.
const std::string kTmText =
    "\t\t*NODE_TM\n\t\t{\n\t\t\t*NODE_NAME\tBox\n"
    "\t\t\t*TM_ROW0 1.000000\t0.000000\t0.000000\n"
    "\t\t\t*TM_ROW1 0.000000\t1.000000\t0.000000\n"
    "\t\t\t*TM_ROW2 0.000000\t0.000000\t1.000000\n"
    "\t\t\t*TM_ROW3 5.000000\t0.000000\t2.000000\n\t\t}\n";

// Builds the expected transform chunk: the name, then the rows' floats in text order with nothing
// between rows. The keywords and braces of the text leave no bytes of their own.
Bytes tmChunk(std::string_view name = "Box",
              std::initializer_list<float> rows = {1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 0, 2}) {
    Bytes body = Bytes().str(name);
    for (float v : rows) body.f32(v);
    return Bytes().chunk(gmf::ChunkType::NODE_TM, body);
}

// The smallest mesh, and the geometry object's closing brace that it reads.
const std::string kMeshText =
    "\t\t*MESH\n\t\t{\n\t\t\t*TIMEVALUE\t0\n\t\t\t*MESH_NUMVERTEX\t0\n\t\t\t*MESH_NUMFACES\t0\n\t\t}\n\t}\n";

// The mesh text gives three values but the expected body holds eight zero integers, so the encoder
// must also write fields that have no line in the text.
Bytes meshChunk() {
    return Bytes().chunk(gmf::ChunkType::MESH,
                         Bytes().i32(0).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0));
}

// The argument holds the bare bytes of name, parent and shading flag. They come first with no
// chunk header of their own, followed by the transform and the mesh as nested chunks.
Bytes geomChunk(const Bytes& nameParentShade) {
    return Bytes().chunk(gmf::ChunkType::GEOMOBJECT,
                         Bytes().append(nameParentShade).append(tmChunk()).append(meshChunk()));
}

// The box that follows an error message. Its text is the input left where reading stopped.
UiEvent dumpBox(std::string text) {
    return {UiEvent::Kind::Message, "Input File Dump", std::move(text), gmf::Icon::Warning};
}

TEST(ReadGeoObject, NameParentAndShadingFlag) {
    struct Case {
        std::string lines;
        Bytes fields;
    };
    // The shading value keeps just its low byte: 256 is 0x100 and gives 0, while -1 gives 255. The
    // last case also varies the indentation and has a blank line between the keywords.
    const Case cases[] = {
        {"\t\t*NODE_NAME\tLid\n\t\t*NODE_PARENT\tBase\n\t\t*NODE_SHADEVERTS\t1\n",
         Bytes().str("Lid").str("Base").u8(1)},
        // No parent line: four zero bytes.
        {"\t\t*NODE_NAME\tLid\n\t\t*NODE_SHADEVERTS\t1\n", Bytes().str("Lid").u32(0).u8(1)},
        // "(null)" is six letters here, not an absent name.
        {"\t\t*NODE_NAME\t(null)\n\t\t*NODE_PARENT\t(null)\n\t\t*NODE_SHADEVERTS\t256\n",
         Bytes().str("(null)").str("(null)").u8(0)},
        {"  *NODE_NAME\tLid\n\n*NODE_SHADEVERTS\t-1\n", Bytes().str("Lid").u32(0).u8(255)},
    };
    for (const Case& c : cases) {
        // The text starts at the object's brace because the object list has already taken the
        // keyword when it hands over to this reader.
        Fragment f("\t{\n" + c.lines + kTmText + kMeshText, {}, 1);
        belmire::readGeoObject(f.c);
        EXPECT_EQ(hex(f.bytes()), hex(geomChunk(c.fields).data)) << c.lines;
        EXPECT_TRUE(f.ui.events.empty()) << c.lines;
        // Reaching the end shows that the object's own closing brace, the last one in the mesh
        // text, was consumed too.
        EXPECT_TRUE(f.c.in.atEnd()) << c.lines;
    }
}

// The peek compares 11 characters: a word that begins like the parent keyword is taken as the
// parent line, and the reader then asks about it.
TEST(ReadGeoObject, ParentPeekOverElevenCharacters) {
    // The first word is exactly the 11 compared characters and the second has one more, so both
    // pass the peek but fail the full keyword check.
    for (std::string word : {"*NODE_PAREN", "*NODE_PARENx"}) {
        Fragment f(
            "{\n\t*NODE_NAME\tLid\n\t" + word + "\tBase\n\t*NODE_SHADEVERTS\t1\n" + kTmText + kMeshText,
            {true});
        belmire::readGeoObject(f.c);
        // After the Yes, the value behind the misspelt word still counts: Base is written as the
        // parent.
        EXPECT_EQ(hex(f.bytes()), hex(geomChunk(Bytes().str("Lid").str("Base").u8(1)).data)) << word;
        ASSERT_EQ(f.ui.questions().size(), 1u) << word;
        EXPECT_EQ(f.ui.questions()[0].text, "readString(): Expected *NODE_PARENT, but found " + word +
                                                " instead!\n Ignore and continue?");
    }
    // Ten matching characters are not enough: no parent, and the shading reader meets the word.
    Fragment f("{\n\t*NODE_NAME\tLid\n\t*NODE_PAREx\t7\n" + kTmText + kMeshText, {true});
    belmire::readGeoObject(f.c);
    // The Yes lets the shading reader take the 7 behind the wrong word, and the parent stays four
    // zero bytes.
    EXPECT_EQ(hex(f.bytes()), hex(geomChunk(Bytes().str("Lid").u32(0).u8(7)).data));
    ASSERT_EQ(f.ui.questions().size(), 1u);
    EXPECT_EQ(f.ui.questions()[0].text,
              "readInt(): Expected *NODE_SHADEVERTS, but found *NODE_PAREx instead!\n Ignore and continue?");
}

TEST(ReadTM, RowFormsGiveTheSameFloats) {
    const Bytes want = tmChunk("Box", {1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 0, 2});
    // The last form shows how loose the reading is. In *TM_ROW01 the keyword ends at the 0 and the
    // 1 is already the row's first value, two rows may share a line, and 0x1.4p2 is 1.25 times 4,
    // the 5 of the other forms.
    const std::string forms[] = {
        kTmText,
        "*NODE_TM\n{\n*NODE_NAME\tBox\n*TM_ROW0\t1\t0\t0\n*TM_ROW1\t0\t1\t0\n*TM_ROW2\t0\t0\t1\n*TM_"
        "ROW3\t5\t0\t2\n}\n",
        "*NODE_TM {\n *NODE_NAME Box\n*TM_ROW01 0 0 *TM_ROW1 0 1.0 0e0\n*TM_ROW2 0 0 +1\n\n*TM_ROW3 0x1.4p2 "
        "0.0 2.\n}\n",
    };
    for (const std::string& text : forms) {
        Fragment f(text);
        belmire::readTM(f.c);
        EXPECT_EQ(hex(f.bytes()), hex(want.data)) << text;
        EXPECT_TRUE(f.ui.events.empty()) << text;
    }
}

// A row with values missing keeps 0 for them, and the next row is read as usual.
TEST(ReadTM, ShortRowLeavesZeros) {
    Fragment f("*NODE_TM\n{\n*NODE_NAME\tN\n*TM_ROW0 1\n*TM_ROW1 2 3\n*TM_ROW2 4 5 6\n*TM_ROW3 7 8 9\n}\n");
    belmire::readTM(f.c);
    // The zeros fill the end of their own row, so later values don't shift: row 0 gives 1 0 0 and
    // row 1 gives 2 3 0.
    EXPECT_EQ(hex(f.bytes()), hex(tmChunk("N", {1, 0, 0, 2, 3, 0, 4, 5, 6, 7, 8, 9}).data));
    EXPECT_TRUE(f.ui.events.empty());
}

TEST(ReadObjectList, CountZeroGivesFourBytes) {
    Fragment f("*OBJECT_LIST\n{\n\t*OBJECT_COUNT\t0\n}");
    belmire::readObjectList(f.c);
    EXPECT_EQ(hex(f.bytes()), hex(Bytes().chunk(gmf::ChunkType::OBJECT_LIST, Bytes().i32(0)).data));
}

TEST(ReadObjectList, GeometryObjectsByTheirKeywordPrefix) {
    const std::string object = "{\n\t\t*NODE_NAME\tLid\n\t\t*NODE_SHADEVERTS\t1\n" + kTmText + kMeshText;
    // The second keyword has an extra S and still yields the same chunk, with no question asked.
    Fragment f("*OBJECT_LIST\n{\n\t*OBJECT_COUNT\t2\n\t*GEOMOBJECT\n\t" + object + "\t*GEOMOBJECTS\n\t" +
               object + "}\n");
    belmire::readObjectList(f.c);
    const Bytes geom = geomChunk(Bytes().str("Lid").u32(0).u8(1));
    EXPECT_EQ(hex(f.bytes()),
              hex(Bytes().chunk(gmf::ChunkType::OBJECT_LIST, Bytes().i32(2).append(geom).append(geom)).data));
    EXPECT_TRUE(f.ui.events.empty());
}

TEST(ReadObjectList, UnknownObjectKeywordStopsWithoutAQuestion) {
    const std::string object = "{\n\t\t*NODE_NAME\tLid\n\t\t*NODE_SHADEVERTS\t1\n" + kTmText + kMeshText;
    struct Case {
        std::string objects;
        std::string word;
        // What remains of the input after the offending word, without the white space in between.
        std::string dump;
    };
    const Case cases[] = {
        {"\t*FOO\n\t{\n", "*FOO", "{\n"},
        // Exact matches only for lights and angular dashpots.
        {"\t*LIGHTS\n\t{\n", "*LIGHTS", "{\n"},
        {"\t*GMID_HAVOK_ANGULAR_DASHPOTS\n\t{\n", "*GMID_HAVOK_ANGULAR_DASHPOTS", "{\n"},
        // Fewer objects than the count: the list's brace is taken for an object keyword.
        {"\t*GEOMOBJECT\n\t" + object + "}\n", "}", ""},
    };
    for (const Case& c : cases) {
        // The count is 2 in each case, so after one good object the reader still wants another and
        // takes the closing brace as its keyword. Just a newline is left then, hence the empty
        // dump.
        Fragment f("*OBJECT_LIST\n{\n\t*OBJECT_COUNT\t2\n" + c.objects);
        EXPECT_THROW(belmire::readObjectList(f.c), CompileAborted) << c.word;
        EXPECT_TRUE(f.ui.questions().empty()) << c.word;
        // Both boxes are compared whole and in order, the error first and the dump second, so the
        // wording must match letter for letter.
        EXPECT_EQ(f.ui.messages(),
                  (std::vector<UiEvent>{
                      {UiEvent::Kind::Message, "An error has occured!",
                       "readObjectList(): Unknown object type " + c.word + "!\n", gmf::Icon::Warning},
                      dumpBox(c.dump)}))
            << c.word;
    }
}

TEST(ReadObjectList, MoreObjectsThanTheCountFailAtTheClosingBrace) {
    const std::string object = "{\n\t\t*NODE_NAME\tLid\n\t\t*NODE_SHADEVERTS\t1\n" + kTmText + kMeshText;
    // With a count of 1 the reader stops after the first object and expects the list's brace,
    // where it meets the second keyword.
    Fragment f("*OBJECT_LIST\n{\n\t*OBJECT_COUNT\t1\n\t*GEOMOBJECT\n\t" + object + "\t*GEOMOBJECT\n\t" +
               object + "}\n");
    EXPECT_THROW(belmire::readObjectList(f.c), CompileAborted);
    auto boxes = f.ui.messages();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], (UiEvent{UiEvent::Kind::Message, "readObjectList",
                                 "closeBracket(): Expected closing bracket, found *GEOMOBJECT instead!\n",
                                 gmf::Icon::Warning}));
    // The bracket check has already consumed the keyword, so the dump begins at the second
    // object's brace. Nine characters are enough to show that.
    EXPECT_EQ(boxes[1].text.substr(0, 9), "{\n\t\t*NODE");
}

}  // namespace
