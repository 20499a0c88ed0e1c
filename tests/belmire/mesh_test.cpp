// The mesh encoder: its keyword loop, the held sections, the count rules and its questions.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "belmire/compiler.h"
#include "tests/support/bytes.h"
#include "tests/support/mesh_fixture.h"
#include "tests/support/run.h"

namespace {

using belmire::CompileAborted;
using testing_support::Bytes;
using testing_support::floats;
using testing_support::Fragment;
using testing_support::hex;
using testing_support::ints;
using testing_support::UiEvent;

Bytes mesh(const Bytes& body) {
    return Bytes().chunk(gmf::ChunkType::MESH, body);
}

// The mesh block followed by the geometry object's closing brace, which readGeoMesh reads.
std::string block(const std::string& lines) {
    return "\t\t*MESH\n\t\t{\n" + lines + "\t\t}\n\t}\n";
}

std::string compile(Fragment& f) {
    belmire::readGeoMesh(f.c);
    EXPECT_TRUE(f.c.in.atEnd()) << f.c.in.rest();
    return hex(f.bytes());
}

// A block as ardune writes it: every list, two mapping channels, colours and normals.
const std::string kArdunesBlock = testing_support::fullMeshText() + "\t}\n";

Bytes ardunesBlockBytes() {
    return mesh(testing_support::fullMeshBody());
}

// A channel's face count in ardune's spelling or in belmire's own: the same bytes, no question,
// also when every question would be answered No.
TEST(ReadGeoMesh, ChannelFaceCountInEitherSpellingAsksNothing) {
    for (const char* spelling : {"*MESH_NUMTFACES", "*MESH_NUMTVFACES"}) {
        SCOPED_TRACE(spelling);
        std::string text = kArdunesBlock;
        for (std::size_t at = text.find("\t\t\t\t*MESH_NUMTFACES"); at != std::string::npos;
             at = text.find("\t\t\t\t*MESH_NUMTFACES", at + 4))
            text.replace(at + 4, 15, spelling);
        Fragment f(text, {}, 2);
        EXPECT_EQ(compile(f), hex(ardunesBlockBytes().data));
        EXPECT_TRUE(f.ui.events.empty());
    }
}

// Any other word there is still a mismatch: Yes takes its value, No aborts.
TEST(ReadGeoMesh, OtherWordForTheChannelFaceCountStillAsks) {
    std::string text = kArdunesBlock;
    const std::size_t at = text.find("\t\t\t\t*MESH_NUMTFACES");
    ASSERT_NE(at, std::string::npos);
    text.replace(at + 4, 15, "*MESH_NUMFACES");
    const UiEvent question{UiEvent::Kind::Question, "An error has occured!",
                           "readInt(): Expected *MESH_NUMTVFACES, but found *MESH_NUMFACES instead!\n Ignore "
                           "and continue?",
                           gmf::Icon::None};

    Fragment yes(text, {true}, 2);
    EXPECT_EQ(compile(yes), hex(ardunesBlockBytes().data));
    EXPECT_EQ(yes.ui.questions(), std::vector<UiEvent>{question});

    Fragment no(text, {false}, 2);
    EXPECT_THROW(belmire::readGeoMesh(no.c), CompileAborted);
    EXPECT_EQ(no.ui.questions(), std::vector<UiEvent>{question});
    ASSERT_EQ(no.ui.messages().size(), 2u);
    EXPECT_EQ(no.ui.messages()[0].text, "Compilation unsuccessful!");
    EXPECT_EQ(no.ui.messages()[0].caption, "Compilation aborted.");
}

// The header fields of lines that never come keep 0; no channel gives the flag 0 alone.
TEST(ReadGeoMesh, MissingOptionalLinesGiveZero) {
    Fragment f(
        block("*TIMEVALUE\t1\n*MESH_NUMVERTEX\t1\n*MESH_NUMFACES\t0\n"
              "*MESH_VERTEX_LIST\n{\n*MESH_VERTEX\t0\t1\t2\t3\n}\n"
              "*MESH_FACE_LIST\n{\n}\n"));
    EXPECT_EQ(compile(f), hex(mesh(ints({1, 1, 0, 0, 0, 0}).append(floats({1, 2, 3})).i32(0).i32(0)).data));
    EXPECT_TRUE(f.ui.events.empty());
}

// A list with fewer lines than its count is asked about at its brace; Yes gets it its entries,
// the missing ones as zeros, and its closing brace is read as usual. A mesh with faces and
// without their normals is asked about at the mesh's brace.
TEST(ReadGeoMesh, ListsShorterThanTheirCountAreFilledWithZeros) {
    const std::string text = block(
        "*TIMEVALUE\t0\n*MESH_NUMVERTEX\t3\n*MESH_NUMFACES\t2\n"
        "*MESH_VERTEX_LIST\n{\n*MESH_VERTEX\t0\t1\t2\t3\n}\n"
        "*MESH_FACE_LIST\n{\n*MESH_FACE\t0\tA:1\tB:2\tC:3\t*MESH_MTLID\t4\n}\n"
        "*MESH_NUMTVERTEX\t2\n*MESH_TVERTLIST\n{\n}\n"
        "*MESH_NORMALS\n{\n*MESH_FACENORMAL\t0\t1\t1\t1\n*MESH_VERTEXNORMAL\t0\t2\t2\t2\n}\n");
    Fragment f(text, {true, true, true, true, true});
    Bytes want = mesh(ints({0, 3, 2, 2, 0, 0})
                          .append(floats({1, 2, 3, 0, 0, 0, 0, 0, 0}))
                          .append(ints({1, 2, 3, 4, 0, 0, 0, 0}))
                          .zeros(24)
                          .i32(0)
                          .append(floats({1, 1, 1, 2, 2, 2}))
                          .zeros(6 * 4 + 48)
                          .i32(0));
    EXPECT_EQ(compile(f), hex(want.data));
    auto question = [](const std::string& text) {
        return UiEvent{UiEvent::Kind::Question, "An error has occured!", text, gmf::Icon::None};
    };
    EXPECT_EQ(f.ui.events,
              (std::vector<UiEvent>{
                  question("readGeoMesh(): *MESH_VERTEX_LIST holds 1 of its 3 entries! Ignore and continue?"),
                  question("readGeoMesh(): *MESH_FACE_LIST holds 1 of its 2 entries! Ignore and continue?"),
                  question("readGeoMesh(): *MESH_TVERTLIST holds 0 of its 2 entries! Ignore and continue?"),
                  question("readGeoMesh(): *MESH_NORMALS holds 0 of its 2 entries! Ignore and continue?"),
                  question("readGeoMesh(): *MESH_TFACELIST is missing, but the mesh needs 2 entries (one per "
                           "face)! Ignore and continue?")}));

    // No, the answer without a terminal, stops at the first.
    Fragment no(text);
    EXPECT_THROW(belmire::readGeoMesh(no.c), CompileAborted);
    EXPECT_EQ(no.ui.questions().size(), 1u);
    ASSERT_EQ(no.ui.messages().size(), 2u);
    EXPECT_EQ(no.ui.messages()[0].text, "Compilation unsuccessful!");
}

TEST(ReadGeoMesh, ListLongerThanItsCountFailsAtItsBrace) {
    Fragment f(
        block("*TIMEVALUE\t0\n*MESH_NUMVERTEX\t1\n*MESH_NUMFACES\t0\n"
              "*MESH_VERTEX_LIST\n{\n*MESH_VERTEX\t0\t1\t2\t3\n*MESH_VERTEX\t1\t1\t2\t3\n"
              "*MESH_VERTEX\t2\t1\t2\t3\n}\n"));
    EXPECT_THROW(belmire::readGeoMesh(f.c), CompileAborted);
    auto boxes = f.ui.messages();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], (UiEvent{UiEvent::Kind::Message, "readGeoMesh",
                                 "readGeoMesh(): *MESH_VERTEX_LIST holds 3 entries, more than its 1!\n"
                                 "closeBracket(): Expected closing bracket, found *MESH_VERTEX instead!\n",
                                 gmf::Icon::Warning}));
    // The dump shows the input after the word found, as for any brace.
    EXPECT_EQ(boxes[1].text.substr(0, 7), "1\t1\t2\t3");
}

// Lists that meet their own counts but not what the header makes a reader of the chunk expect,
// and lists in an order that puts their entries in the wrong place: each is asked about at the
// list's keyword (or, for a list that is not there, at the mesh's brace); Yes writes them as
// they are, No aborts.
TEST(ReadGeoMesh, BrokenRelationsAreAskedAbout) {
    const std::string head = "*TIMEVALUE\t0\n*MESH_NUMVERTEX\t1\n*MESH_NUMFACES\t1\n";
    const std::string vertices = "*MESH_VERTEX_LIST\n{\n*MESH_VERTEX\t0\t1\t2\t3\n}\n";
    const std::string faces = "*MESH_FACE_LIST\n{\n*MESH_FACE\t0\tA:0\tB:0\tC:0\t*MESH_MTLID\t0\n}\n";
    const std::string normals =
        "*MESH_NORMALS\n{\n*MESH_FACENORMAL\t0\t0\t0\t1\n*MESH_VERTEXNORMAL\t0\t0\t0\t1\n"
        "*MESH_VERTEXNORMAL\t0\t0\t0\t1\n*MESH_VERTEXNORMAL\t0\t0\t0\t1\n}\n";
    const std::string tverts = "*MESH_NUMTVERTEX\t1\n*MESH_TVERTLIST\n{\n*MESH_TVERT\t0\t1\t1\t1\n}\n";
    const std::string tfaces = "*MESH_NUMTFACES\t1\n*MESH_TFACELIST\n{\n*MESH_TFACE\t0\t0\t0\t0\n}\n";
    struct Case {
        std::string lines;
        std::string question;
        std::size_t questions = 1;
    };
    const Case cases[] = {
        {faces + vertices + normals,
         "readGeoMesh(): *MESH_VERTEX_LIST comes after *MESH_FACE_LIST, but its entries go before those! "
         "Ignore and continue?"},
        {vertices + faces + normals + tverts + "*MESH_NUMTVERTEX\t0\n",
         "readGeoMesh(): *MESH_TVERTLIST holds 1 entries, but the mesh needs 0 (*MESH_NUMTVERTEX 0)! Ignore "
         "and "
         "continue?"},
        {vertices + faces + normals + tfaces,
         "readGeoMesh(): *MESH_TFACELIST holds 1 entries, but the mesh needs 0 (none without texture "
         "vertices)! Ignore and continue?"},
        {vertices + faces + normals + tverts + "*MESH_NUMTFACES\t0\n*MESH_TFACELIST\n{\n}\n",
         "readGeoMesh(): *MESH_TFACELIST holds 0 entries, but the mesh needs 1 (one per face)! Ignore and "
         "continue?"},
        {vertices + faces + normals + vertices,
         "readGeoMesh(): *MESH_VERTEX_LIST holds 2 entries, but the mesh needs 1 (*MESH_NUMVERTEX 1)! Ignore "
         "and continue?",
         2},
        {vertices + normals,
         "readGeoMesh(): *MESH_FACE_LIST is missing, but the mesh needs 1 entries (*MESH_NUMFACES 1)! Ignore "
         "and continue?"},
        {vertices + faces + normals +
             "*MESH_NUMCVERTEX\t1\n*MESH_CFACELIST\n{\n*MESH_TFACE\t0\t0\t0\t0\n}\n"
             "*MESH_CVERTLIST\n{\n*MESH_TVERT\t0\t1\t1\t1\n}\n",
         "readGeoMesh(): *MESH_CVERTLIST comes after *MESH_CFACELIST, but its entries go before those! "
         "Ignore "
         "and continue?"},
    };
    for (const Case& c : cases) {
        Fragment yes(block(head + c.lines));
        yes.ui.defaultAnswer = true;
        compile(yes);
        // A second vertex list also comes after the face list: two questions.
        std::vector<std::string> asked;
        for (const UiEvent& q : yes.ui.questions()) asked.push_back(q.text);
        EXPECT_EQ(asked.size(), c.questions);
        EXPECT_NE(std::find(asked.begin(), asked.end(), c.question), asked.end()) << c.lines;
        Fragment no(block(head + c.lines));
        EXPECT_THROW(belmire::readGeoMesh(no.c), CompileAborted) << c.lines;
    }
    // The same lists in the binary's order, with counts that agree: no question.
    Fragment f(block(head + vertices + faces + tverts + tfaces + normals));
    compile(f);
    EXPECT_TRUE(f.ui.events.empty());
}

// Channels, colours and normals go after the texture faces, in that order, wherever their
// blocks stand; the colour data and the channels keep their text order.
TEST(ReadGeoMesh, HeldSectionsFollowTheTextureFacesInBinaryOrder) {
    const std::string normals =
        "*MESH_NORMALS\n{\n*MESH_FACENORMAL\t0\t9\t9\t9\n*MESH_VERTEXNORMAL\t0\t8\t8\t8\n"
        "*MESH_VERTEXNORMAL\t0\t7\t7\t7\n*MESH_VERTEXNORMAL\t0\t6\t6\t6\n}\n";
    const std::string colours =
        "*MESH_NUMCVERTEX\t1\n*MESH_CVERTLIST\n{\n*MESH_TVERT\t0\t0.5\t0.5\t0.5\n}\n"
        "*MESH_CFACELIST\n{\n*MESH_TFACE\t0\t0\t0\t0\n}\n";
    auto channel = [](int n) {
        return "*MESH_MAPPINGCHANNEL\t" + std::to_string(n) +
               "\n{\n*MESH_NUMTVERTEX\t0\n*MESH_TVERTLIST\n{\n}\n*MESH_NUMTVFACES\t0\n*MESH_TFACELIST\n{\n}"
               "\n}\n";
    };
    const std::string faces = "*MESH_FACE_LIST\n{\n*MESH_FACE\t0\tA:0\tB:0\tC:0\t*MESH_MTLID\t0\n}\n";
    const std::string texture =
        "*MESH_NUMTVERTEX\t1\n*MESH_TVERTLIST\n{\n*MESH_TVERT\t0\t1\t1\t1\n}\n"
        "*MESH_NUMTFACES\t1\n*MESH_TFACELIST\n{\n*MESH_TFACE\t0\t3\t3\t3\n}\n";
    Fragment f(block("*TIMEVALUE\t0\n*MESH_NUMVERTEX\t0\n*MESH_NUMFACES\t1\n" + normals + channel(7) +
                     colours + "*MATERIAL_REF\t2\n" + faces + channel(8) + texture + "*BACKFACE_CULL\t1\n"));
    Bytes want = mesh(ints({0, 0, 1, 1, 1, 2})
                          .append(ints({0, 0, 0, 0}))
                          .append(floats({1, 1, 1}))
                          .append(ints({3, 3, 3}))
                          .append(ints({1, 2, 7, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0}))
                          .append(floats({0.5f, 0.5f, 0.5f}))
                          .append(ints({0, 0, 0}))
                          .append(floats({9, 9, 9, 8, 8, 8, 7, 7, 7, 6, 6, 6}))
                          .i32(1));
    EXPECT_EQ(compile(f), hex(want.data));
    EXPECT_TRUE(f.ui.events.empty());
}

TEST(ReadGeoMesh, FaceLinesPaddedOrCompact) {
    const std::string forms[] = {
        "*MESH_FACE\t   0\tA:   1\tB:   2\tC:   3\t*MESH_MTLID 4\n*MESH_FACE\t  11\tA:  -5\tB:   0\tC: "
        "0x10\t*MESH_MTLID 010\n",
        "*MESH_FACE\t0\tA:1\tB:2\tC:3\t*MESH_MTLID\t4\n*MESH_FACE\t11\tA:-5\tB:0\tC:16\t*MESH_MTLID\t8\n",
        "*MESH_FACE 0 A:1 B:2 C:3 *MESH_MTLID 4 *MESH_FACE 11A:-5B:0C:16 * 8\n",
    };
    for (const std::string& lines : forms) {
        // The mesh has no normals: Yes to that question.
        Fragment f(block("*TIMEVALUE\t0\n*MESH_NUMVERTEX\t0\n*MESH_NUMFACES\t2\n*MESH_FACE_LIST\n{\n" +
                         lines + "}\n"),
                   {true});
        EXPECT_EQ(compile(f), hex(mesh(ints({0, 0, 2, 0, 0, 0, 1, 2, 3, 4, -5, 0, 16, 8, 0, 0})).data))
            << lines;
        EXPECT_EQ(f.ui.questions().size(), 1u);
    }
}

// Both texture face count keywords set the one count; the later line wins.
TEST(ReadGeoMesh, TextureFaceCountKeywords) {
    struct Case {
        std::string lines;
        int entries;
    };
    const Case cases[] = {
        {"*MESH_NUMTVFACES\t1\n*MESH_NUMTFACES\t2\n", 2},
        {"*MESH_NUMTFACES\t2\n*MESH_NUMTVFACES\t1\n", 1},
        {"*MESH_NUMCVFACES\t2\n", 0},
    };
    for (const Case& c : cases) {
        // Texture faces without texture vertices: Yes to that question.
        Fragment f(block("*TIMEVALUE\t0\n*MESH_NUMVERTEX\t0\n*MESH_NUMFACES\t0\n" + c.lines +
                         "*MESH_TFACELIST\n{\n" +
                         std::string(c.entries == 2   ? "*MESH_TFACE\t0\t1\t2\t3\n*MESH_TFACE\t1\t4\t5\t6\n"
                                     : c.entries == 1 ? "*MESH_TFACE\t0\t1\t2\t3\n"
                                                      : "") +
                         "}\n"),
                   {true});
        Bytes body = ints({0, 0, 0, 0, 0, 0});
        if (c.entries >= 1) body.append(ints({1, 2, 3}));
        if (c.entries == 2) body.append(ints({4, 5, 6}));
        EXPECT_EQ(compile(f), hex(mesh(body.i32(0).i32(0)).data)) << c.lines;
    }
}

// An unknown word is asked about; Yes drops it and the loop goes on with the next word, so a
// number after it is asked about too.
TEST(ReadGeoMesh, UnknownParameterIsAskedAbout) {
    const std::string text =
        block("*TIMEVALUE\t0\n*MESH_NUMVERTEX\t0\n*MESH_NUMFACES\t0\n*MESH_SMOOTHING\t5\n");
    Fragment yes(text, {true, true});
    EXPECT_EQ(compile(yes), hex(mesh(ints({0, 0, 0, 0, 0, 0, 0, 0})).data));
    EXPECT_EQ(yes.ui.questions(),
              (std::vector<UiEvent>{
                  {UiEvent::Kind::Question, "An error has occured!",
                   "Unknown mesh parameter *MESH_SMOOTHING! Ignore and continue?", gmf::Icon::None},
                  {UiEvent::Kind::Question, "An error has occured!",
                   "Unknown mesh parameter 5! Ignore and continue?", gmf::Icon::None}}));

    Fragment no(text, {false});
    EXPECT_THROW(belmire::readGeoMesh(no.c), CompileAborted);
    EXPECT_EQ(no.ui.questions().size(), 1u);
    ASSERT_EQ(no.ui.messages().size(), 2u);
    EXPECT_EQ(no.ui.messages()[0].text, "Compilation unsuccessful!");
    EXPECT_EQ(no.ui.messages()[1].text, "5\n\t\t}\n\t}\n");
}

// A count far beyond the lines given would have the output made of nothing: it is refused,
// quickly, before anything of that size is made.
TEST(ReadGeoMesh, CountsFarBeyondTheLinesGivenAreRefused) {
    struct Case {
        std::string lines;
        std::string message;
    };
    const Case cases[] = {
        {"*MESH_NUMVERTEX\t2000000000\n*MESH_NUMFACES\t0\n*MESH_VERTEX_LIST\n{\n*MESH_VERTEX\t0\t1\t2\t3\n}"
         "\n",
         "readGeoMesh(): *MESH_VERTEX_LIST lacks 1999999999 of its entries, too many to fill in!\n"},
        {"*MESH_NUMVERTEX\t0\n*MESH_NUMFACES\t0x7FFFFFFF\n*MESH_NORMALS\n{\n}\n",
         "readGeoMesh(): *MESH_NORMALS lacks 2147483647 of its entries, too many to fill in!\n"},
        {"*MESH_NUMVERTEX\t0\n*MESH_NUMFACES\t0\n*MESH_MAPPINGCHANNEL\t1\n{\n*MESH_NUMTVERTEX\t100000000\n"
         "*MESH_TVERTLIST\n{\n}\n",
         "readGeoMesh(): *MESH_TVERTLIST lacks 100000000 of its entries, too many to fill in!\n"},
    };
    for (const Case& c : cases) {
        // Yes to the question about the lines that are not there.
        Fragment f(block("*TIMEVALUE\t0\n" + c.lines), {true});
        EXPECT_THROW(belmire::readGeoMesh(f.c), CompileAborted) << c.lines;
        EXPECT_EQ(f.ui.questions().size(), 1u) << c.lines;
        ASSERT_EQ(f.ui.messages().size(), 2u) << c.lines;
        EXPECT_EQ(f.ui.messages()[0],
                  (UiEvent{UiEvent::Kind::Message, "An error has occured!", c.message, gmf::Icon::Warning}));
        EXPECT_LT(f.bytes().size(), 1000u);
    }
}

TEST(ReadGeoMesh, InputEndingInsideTheBlockAborts) {
    const std::string cuts[] = {
        "*MESH\n{\n*TIMEVALUE\t0\n*MESH_NUMVERTEX\t2\n*MESH_NUMFACES\t0\n*MESH_VERTEX_LIST\n{\n*MESH_"
        "VERTEX\t0\t1\t2\t3\n",
        "*MESH\n{\n*TIMEVALUE\t0\n*MESH_NUMVERTEX\t0\n*MESH_NUMFACES\t0\n",
        "*MESH\n{\n*TIMEVALUE\t0\n*MESH_NUMVERTEX\t0\n*MESH_NUMFACES\t0\n}\n",
    };
    for (const std::string& text : cuts) {
        Fragment f(text);
        EXPECT_THROW(belmire::readGeoMesh(f.c), CompileAborted) << text;
        ASSERT_FALSE(f.ui.messages().empty());
        EXPECT_EQ(f.ui.messages()[0].text.substr(0, 24), "Unexpected end of file: ") << text;
    }
}

}  // namespace
