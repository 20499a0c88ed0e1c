// The physics body decoders: simulation object, rigid body collection with its lists, rigid
// bodies and disabled pairs; their blocks, progress lines and how a collection's children end.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/run.h"

namespace {

using testing_support::binaryFile;
using testing_support::Bytes;
using testing_support::decompileBytes;
namespace kind = gmf::ChunkType;

// Whole outputs are put together from parts: this header opens the text, textWith wraps the object
// list around the objects, and the console is kConsoleStart, the progress lines, then kConsoleEnd.
// Each input helper has a partner that spells the same values as text, such as simobjectBody and
// simobjectText, so a value changed in one has to be changed in the other.
const std::string kHeader = "GMA\n*GABRIEL_ASCIIEXPORT\t1\n";
const std::string kConsoleStart = "Decompiling GMI...\n\n";
const std::string kConsoleEnd = "Decompiled sucessfully!\n";

// A model file whose object list holds the given objects.
Bytes modelWith(std::int32_t count, const Bytes& objects) {
    // The count is given apart from the objects, so the caller has to keep the two in step. With a
    // count of 1, a second object's header would be read as whatever follows the list.
    return binaryFile().chunk(kind::OBJECT_LIST, Bytes().i32(count).append(objects));
}

std::string textWith(std::int32_t count, const std::string& objects) {
    // No line break follows the closing brace of the object list, unlike the blocks inside it, so
    // a comparison of the whole text also pins down how the file ends.
    return kHeader + "*OBJECT_LIST\n{\n\t*OBJECT_COUNT\t" + std::to_string(count) + "\n" + objects + "}";
}

// The values run in the order of the lines in simobjectText: three gravity components, the world
// scale, the tolerance and so on. The one-byte fields hold 1, 255 and 128 so that a signed reading
// shows: they print as 1, -1 and -128. The last field is negative to show that a count is printed
// as it stands.
Bytes simobjectBody(std::optional<std::string_view> name) {
    return Bytes()
        .opt(name)
        .f32(0)
        .f32(-9.81f)
        .f32(0.5f)
        .f32(1)
        .f32(0.001f)
        .i32(2)
        .u8(1)
        .f32(0.25f)
        .f32(0.125f)
        .u8(255)
        .f32(4)
        .f32(60)
        .u8(128)
        .f32(1.5f)
        .i32(-7);
}

std::string simobjectText(const std::string& name) {
    return "\t*GMID_HAVOK_SIMOBJECT\n"
           "\t{\n"
           "\t\t*NODE_NAME\t" +
           name +
           "\n"
           "\t\t*GRAVITY\t0.000000 -9.810000 0.500000\n"
           "\t\t*WORLDSCALE\t1.000000\n"
           "\t\t*SIMTOLERANCE\t0.001000\n"
           "\t\t*RESOLVER\t2\n"
           "\t\t*INCLUDE_DRAG\t1\n"
           "\t\t*LINEAR_DRAG\t0.250000\n"
           "\t\t*ANGULAR_DRAG\t0.125000\n"
           "\t\t*INCLUDE_DEACTIVATOR\t-1\n"
           "\t\t*SHORTFREQ\t4.000000\n"
           "\t\t*LONGFREQ\t60.000000\n"
           "\t\t*USE_FAST_SUBSPACE\t-128\n"
           "\t\t*UPDATES_PER_TIMESTEP\t1.500000\n"
           "\t\t*NUM_COLLISION_PAIRS\t-7\n"
           "\t}\n";
}

// An absent name prints as "(null)" in the text, while the progress line drops the name together
// with the space before it.
TEST(PhysicsDecodeSimobject, FieldsInOrderWithSignedBytes) {
    struct Case {
        std::optional<std::string_view> name;
        std::string nameText;
        std::string console;
    };
    // An absent name is its four zero bytes only: the gravity follows at once.
    const Case cases[] = {
        {"World", "World", "Decompiling GMID_HAVOK_SIMOBJECT World...\n\n"},
        {std::nullopt, "(null)", "Decompiling GMID_HAVOK_SIMOBJECT...\n\n"},
    };
    for (const Case& c : cases) {
        // The size field is not used.
        auto input =
            modelWith(1, Bytes().header(kind::GMID_HAVOK_SIMOBJECT, 3).append(simobjectBody(c.name)));
        auto run = decompileBytes(input.data);
        ASSERT_EQ(run.status, 0) << run.console;
        EXPECT_EQ(run.text, textWith(1, simobjectText(c.nameText)));
        EXPECT_EQ(run.console, kConsoleStart + c.console + kConsoleEnd);
    }
}

// The transform is a chunk of its own inside the body: a header, a name, then twelve floats as
// four rows of three. The last row is 3, -0.5, 12 and the others form the identity, so a row out
// of place shows in the text.
Bytes nodeTm(std::string_view name) {
    Bytes body = Bytes().str(name);
    const float values[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 3, -0.5f, 12};
    for (float v : values) body.f32(v);
    return Bytes().chunk(kind::NODE_TM, body);
}

// The indentation is fixed at four tabs, one deeper than the rigid body that holds the transform.
// A space follows the TM_ROW keywords, while a tab follows NODE_NAME and parts the values of a
// row.
std::string nodeTmText(const std::string& name) {
    return "\t\t\t\t*NODE_TM\n\t\t\t\t{\n\t\t\t\t\t*NODE_NAME\t" + name +
           "\n"
           "\t\t\t\t\t*TM_ROW0 1.000000\t0.000000\t0.000000\n"
           "\t\t\t\t\t*TM_ROW1 0.000000\t1.000000\t0.000000\n"
           "\t\t\t\t\t*TM_ROW2 0.000000\t0.000000\t1.000000\n"
           "\t\t\t\t\t*TM_ROW3 3.000000\t-0.500000\t12.000000\n"
           "\t\t\t\t}\n";
}

// The defaults agree with the default arguments of rigidBodyText, so rigidBody() and
// rigidBodyText() describe the same body. The case tables fill these members by position, so their
// order matters.
struct BodyFields {
    std::optional<std::string_view> name = "Crate";
    std::optional<std::string_view> geometryProxy = "CrateProxy";
    std::optional<std::string_view> displayProxy = std::nullopt;
    std::int32_t geoType = 1;
};

// A rigid body chunk; its header is taken by position, so it may hold anything.
Bytes rigidBody(const BodyFields& f = {}, Bytes header = Bytes().header(kind::GMID_HAVOK_RIGIDBODY, 0)) {
    // The fields are appended to the header that was passed in. The bytes 1, 255 and 0 between the
    // two proxy names print as 1, -1 and 0. The transform is called "Crate" whatever f.name holds,
    // so a body without a name still logs "Crate" for its NODE_TM. The closing 3 is the number of
    // children, which is printed and calls for no further data.
    return header.opt(f.name)
        .f32(2.5f)
        .f32(0.3f)
        .f32(0.5f)
        .f32(1)
        .i32(-1)
        .i32(2)
        .opt(f.geometryProxy)
        .u8(1)
        .u8(255)
        .u8(0)
        .opt(f.displayProxy)
        .append(nodeTm("Crate"))
        .i32(f.geoType)
        .i32(3);
}

// The geometry type is passed here as the word it prints as, so the default "Plane" stands for the
// 1 in BodyFields.
std::string rigidBodyText(const std::string& name = "Crate", const std::string& geometryProxy = "CrateProxy",
                          const std::string& displayProxy = "(null)", const std::string& geoType = "Plane") {
    return "\t\t\t*GMID_HAVOK_RIGIDBODY\n"
           "\t\t\t{\n"
           "\t\t\t\t*NODE_NAME\t" +
           name +
           "\n"
           "\t\t\t\t*MASS\t2.500000\n"
           "\t\t\t\t*ELASTICITY\t0.300000\n"
           "\t\t\t\t*FRICTION\t0.500000\n"
           "\t\t\t\t*OPTIMIZATION_LEVEL\t1.000000\n"
           "\t\t\t\t*UNYIELDING\t-1\n"
           "\t\t\t\t*SIMULATION_GEOMETRY\t2\n"
           "\t\t\t\t*GEOMETRY_PROXY_NAME\t" +
           geometryProxy +
           "\n"
           "\t\t\t\t*USE_DISPLAY_PROXY\t1\n"
           "\t\t\t\t*DISABLE_COLLISIONS\t-1\n"
           "\t\t\t\t*INACTIVE\t0\n"
           "\t\t\t\t*DISPLAY_PROXY_NAME\t" +
           displayProxy + "\n" + nodeTmText("Crate") + "\t\t\t\t*HAVOK_GEO_TYPE\t" + geoType +
           "\n"
           "\t\t\t\t*NUMBER_OF_CHILDREN\t3\n"
           "\t\t\t}\n";
}

// A body logs two lines, its own and that of its transform. This text fits a body named "Crate"; a
// body without a name needs its own first line.
const std::string kBodyConsole =
    "Decompiling \t\tGMID_HAVOK_RIGIDBODY Crate...\nDecompiling\t\t\tNODE_TM... Crate\n";

// Stops right after the solver type so that a test can append children or let the input end. The 1
// is the collection's own figure for its disabled pairs and is merely printed: the next test joins
// it with a list of two pairs.
Bytes collectionStart(std::optional<std::string_view> name, std::uint32_t size = 0) {
    return Bytes().header(kind::GMID_HAVOK_RBCOLLECTION, size).opt(name).i32(1).i32(-2);
}

// A rigid body list prints its count twice, at two tabs ahead of its block and again inside it,
// while a pair list prints it inside its block alone.
TEST(PhysicsDecodeCollection, ListAndPairsBlockLineForLine) {
    Bytes list = Bytes().header(kind::GMID_HAVOK_RIGIDBODY_LIST, 0).i32(1).append(rigidBody());
    Bytes pairs = Bytes().header(kind::GMID_HAVOK_DIS_COLLISION_PAIRS, 0).i32(2).str("Crate").str("Floor");
    // An empty name is still a name and does not end the list. It leaves nothing between the space
    // after the brace and the tab.
    pairs.str("").str("a name with spaces");
    auto input = modelWith(1, collectionStart("Rig").append(list).append(pairs));
    auto run = decompileBytes(input.data);
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(run.text, textWith(1,
                                 "\t*GMID_HAVOK_RBCOLLECTION\n"
                                 "\t{\n"
                                 "\t\t*NODE_NAME\tRig\n"
                                 "\t\t*NUM_DISABLED_PAIRS\t1\n"
                                 "\t\t*SOLVER_TYPE\t-2\n"
                                 "\t\t*COUNT\t1\n"
                                 "\t\t*GMID_HAVOK_RIGIDBODY_LIST\n"
                                 "\t\t{\n"
                                 "\t\t\t*COUNT\t1\n" +
                                     rigidBodyText() +
                                     "\t\t}\n"
                                     "\t\t*GMID_HAVOK_DIS_COLLISION_PAIRS\n"
                                     "\t\t{\n"
                                     "\t\t\t*COUNT\t2\n"
                                     "\t\t\t{ Crate\tFloor }\n"
                                     "\t\t\t{ \ta name with spaces }\n"
                                     "\t\t}\n"
                                     "\t}\n"));
    // The blank line comes once, after the whole collection; a child adds a single line break to
    // the log.
    EXPECT_EQ(run.console, kConsoleStart + "Decompiling GMID_HAVOK_RBCOLLECTION Rig...\n" +
                               "Decompiling \tGMID_HAVOK_RIGIDBODY_LIST 1...\n" + kBodyConsole +
                               "Decompiling GMID_HAVOK_DIS_COLLISION_PAIRS 2...\n\n" + kConsoleEnd);
}

// A child of a collection with its text and progress lines.
struct Child {
    Bytes bytes;
    std::string text;
    std::string console;
};

// The count is what the list states and bodies is how many follow, kept apart so that -3 can go
// with none. For counts from zero up they must match: with too few bodies the decoder would take
// the next child's bytes for one, because a body's header is taken by position. The size of 77 is
// arbitrary.
Child list(std::int32_t count, int bodies) {
    Child c{Bytes().header(kind::GMID_HAVOK_RIGIDBODY_LIST, 77).i32(count), "", ""};
    std::string n = std::to_string(count);
    c.text = "\t\t*COUNT\t" + n + "\n\t\t*GMID_HAVOK_RIGIDBODY_LIST\n\t\t{\n\t\t\t*COUNT\t" + n + "\n";
    c.console = "Decompiling \tGMID_HAVOK_RIGIDBODY_LIST " + n + "...\n";
    for (int i = 0; i < bodies; ++i) {
        c.bytes.append(rigidBody());
        c.text += rigidBodyText();
        c.console += kBodyConsole;
    }
    c.text += "\t\t}\n";
    return c;
}

// As in list, the count and the entries are separate, so that pairs(-1, {}) can state a count
// without names. The progress line has no tab before the keyword, unlike that of the rigid body
// list.
Child pairs(std::int32_t count, const std::vector<std::pair<std::string, std::string>>& names) {
    Child c{Bytes().header(kind::GMID_HAVOK_DIS_COLLISION_PAIRS, 0).i32(count), "", ""};
    c.text = "\t\t*GMID_HAVOK_DIS_COLLISION_PAIRS\n\t\t{\n\t\t\t*COUNT\t" + std::to_string(count) + "\n";
    for (const auto& [a, b] : names) {
        c.bytes.str(a).str(b);
        c.text += "\t\t\t{ " + a + "\t" + b + " }\n";
    }
    c.text += "\t\t}\n";
    c.console = "Decompiling GMID_HAVOK_DIS_COLLISION_PAIRS " + std::to_string(count) + "...\n";
    return c;
}

TEST(PhysicsDecodeCollection, ChildrenInAnyOrderAndNumber) {
    struct Case {
        const char* name;
        std::vector<Child> children;
    };
    // A collection does not state how many children it has: it goes on while the next chunk is a
    // body list or a pair list, and in these cases it ends with the input. Neither kind has to
    // come first or come at all, and an empty or negative list does not stop those after it.
    const Case cases[] = {
        {"None", {}},
        {"PairsFirst", {pairs(1, {{"a", "b"}}), list(1, 1)}},
        {"TwoListsAndPairs", {list(2, 2), list(0, 0), pairs(1, {{"Crate", "Floor"}})}},
        {"PairsBetweenLists", {list(1, 1), pairs(0, {}), list(1, 1)}},
        // Negative counts are shown as they are and yield no entries.
        {"NegativeCounts", {list(-3, 0), pairs(-1, {}), list(1, 1)}},
    };
    for (const Case& c : cases) {
        // The collection's size field does not bound its children.
        Bytes input = collectionStart(std::nullopt, 4);
        std::string text =
            "\t*GMID_HAVOK_RBCOLLECTION\n\t{\n\t\t*NODE_NAME\t(null)\n\t\t*NUM_DISABLED_PAIRS\t1\n"
            "\t\t*SOLVER_TYPE\t-2\n";
        std::string console = "Decompiling GMID_HAVOK_RBCOLLECTION...\n";
        // Input, text and log grow together in the order of the case, so both outputs are checked
        // for keeping the children in file order.
        for (const Child& child : c.children) {
            input.append(child.bytes);
            text += child.text;
            console += child.console;
        }
        auto run = decompileBytes(modelWith(1, input).data);
        ASSERT_EQ(run.status, 0) << c.name << run.console;
        EXPECT_EQ(run.text, textWith(1, text + "\t}\n")) << c.name;
        EXPECT_EQ(run.console, kConsoleStart + console + "\n" + kConsoleEnd) << c.name;
    }
}

// The decoder has to look at the next header without consuming it. Otherwise the object list,
// which expects a second object here, would start reading in the middle of the simulation object.
TEST(PhysicsDecodeCollection, ChunkOfAnotherKindEndsTheChildrenAndIsLeftForTheObjectList) {
    Child body = list(1, 1);
    auto input = modelWith(2, collectionStart("Rig")
                                  .append(body.bytes)
                                  .header(kind::GMID_HAVOK_SIMOBJECT, 0)
                                  .append(simobjectBody("World")));
    auto run = decompileBytes(input.data);
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(run.text, textWith(2,
                                 "\t*GMID_HAVOK_RBCOLLECTION\n\t{\n\t\t*NODE_NAME\tRig\n"
                                 "\t\t*NUM_DISABLED_PAIRS\t1\n\t\t*SOLVER_TYPE\t-2\n" +
                                     body.text + "\t}\n" + simobjectText("World")));
    // A list whose type matches but whose version does not is no child either.
    auto other = modelWith(1, collectionStart("Rig").u32(33).u32(3).u32(0).i32(0));
    // The 33 and 3 stand where a list has its type and version. The collection closes without
    // taking them, the object list has had its one object, and so the header is met after the
    // list, where it is an unknown kind. The text written up to there is complete.
    auto otherRun = decompileBytes(other.data);
    EXPECT_EQ(otherRun.text, textWith(1,
                                      "\t*GMID_HAVOK_RBCOLLECTION\n\t{\n\t\t*NODE_NAME\tRig\n"
                                      "\t\t*NUM_DISABLED_PAIRS\t1\n\t\t*SOLVER_TYPE\t-2\n\t}\n"));
    EXPECT_EQ(otherRun.status, 1);
    // The log shows the type and version as eight bytes, low byte first: 33 is 21 00 00 00 and 3
    // is 03 00 00 00.
    EXPECT_NE(otherRun.console.find("Object type unknown!\n21 00 00 00 03 00 00 00 \n"), std::string::npos)
        << otherRun.console;
}

TEST(PhysicsDecodeRigidBody, GeoTypeWordsAndAbsentNames) {
    struct Case {
        BodyFields fields;
        std::string name, geometryProxy, displayProxy, geoType, console;
    };
    // Of the values tried, 1 alone gives "Plane". The others, -1 and INT_MAX included, give
    // "Standard", so an unfamiliar number is not an error. An absent name or proxy prints as
    // "(null)" independently of the other two.
    const Case cases[] = {
        {{"Crate", "CrateProxy", std::nullopt, 0}, "Crate", "CrateProxy", "(null)", "Standard", kBodyConsole},
        {{"Crate", "CrateProxy", "Show", 1}, "Crate", "CrateProxy", "Show", "Plane", kBodyConsole},
        {{"Crate", std::nullopt, "Show", 2}, "Crate", "(null)", "Show", "Standard", kBodyConsole},
        {{"Crate", "CrateProxy", std::nullopt, -1},
         "Crate",
         "CrateProxy",
         "(null)",
         "Standard",
         kBodyConsole},
        {{"Crate", "CrateProxy", std::nullopt, INT_MAX},
         "Crate",
         "CrateProxy",
         "(null)",
         "Standard",
         kBodyConsole},
        {{std::nullopt, std::nullopt, std::nullopt, 1},
         "(null)",
         "(null)",
         "(null)",
         "Plane",
         "Decompiling \t\tGMID_HAVOK_RIGIDBODY...\nDecompiling\t\t\tNODE_TM... Crate\n"},
    };
    for (const Case& c : cases) {
        Bytes input = collectionStart("Rig")
                          .header(kind::GMID_HAVOK_RIGIDBODY_LIST, 0)
                          .i32(1)
                          .append(rigidBody(c.fields));
        auto run = decompileBytes(modelWith(1, input).data);
        ASSERT_EQ(run.status, 0) << run.console;
        std::string text = run.text;
        // Cuts the body's text out of the output. The second search wants a brace after exactly
        // two tabs, so the braces of the body at three tabs and of the transform at four do not
        // match. The 1 added to its result keeps the line break that ends the body.
        std::size_t start = text.find("\t\t\t*GMID_HAVOK_RIGIDBODY\n");
        // The list's closing brace, at two tabs.
        std::size_t end = text.find("\n\t\t}\n", start) + 1;
        // Has to come before substr, which throws when the start is npos.
        ASSERT_NE(start, std::string::npos);
        EXPECT_EQ(text.substr(start, end - start),
                  rigidBodyText(c.name, c.geometryProxy, c.displayProxy, c.geoType))
            << c.geoType;
        EXPECT_EQ(run.console, kConsoleStart + "Decompiling GMID_HAVOK_RBCOLLECTION Rig...\n" +
                                   "Decompiling \tGMID_HAVOK_RIGIDBODY_LIST 1...\n" + c.console + "\n" +
                                   kConsoleEnd);
    }
}

TEST(PhysicsDecodeRigidBody, HeaderIsTakenByPositionAndTransformMayFollowZeroBytes) {
    // The body's header holds another kind altogether, and zero bytes stand before its transform.
    Bytes odd = Bytes().header(kind::LIGHT, 123456);
    // The list's count already says that a body comes next, so its twelve header bytes are passed
    // over whatever kind and size they hold.
    Bytes body = rigidBody({}, odd);
    std::string normal = rigidBody().data;
    // The offset is measured in a body with the usual header and then used on the odd one, which
    // works because both headers are twelve bytes long.
    std::size_t tm = normal.find(nodeTm("Crate").data);
    ASSERT_NE(tm, std::string::npos);
    // Three zeros rather than four, so the decoder has to skip them byte by byte. It stops at the
    // first byte that is not zero, the low byte of the transform's type.
    body.data.insert(tm, std::string(3, '\0'));
    auto input = collectionStart("Rig").header(kind::GMID_HAVOK_RIGIDBODY_LIST, 0).i32(1).append(body);
    auto run = decompileBytes(modelWith(1, input).data);
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_NE(run.text.find("\t\t\t*COUNT\t1\n" + rigidBodyText() + "\t\t}\n"), std::string::npos)
        << run.text;
}

TEST(PhysicsDecode, InputEndingInsideIsAnErrorNamingTheField) {
    Bytes body = rigidBody();
    Bytes list = Bytes().header(kind::GMID_HAVOK_RIGIDBODY_LIST, 0).i32(1).append(body);
    Bytes full = modelWith(1, collectionStart("Rig").append(list));
    // The body is the last thing in the input, so the difference of the two sizes is its offset.
    std::size_t bodyAt = full.size() - body.size();
    struct Cut {
        Bytes input;
        std::string what;
    };
    // The first cut keeps the body's header of 12 bytes, its name of 10 (a count of 4, five
    // letters and the NUL) and 2 of the 4 bytes of the mass. The pair list promises INT_MAX pairs
    // and holds one, so the first name of the second pair is what fails. The last input has two of
    // the three gravity components, and the error names the field as a whole.
    const Cut cuts[] = {
        // Inside the rigid body's mass.
        {Bytes().raw(std::string_view(full.data).substr(0, bodyAt + 12 + 10 + 2)), "while reading *MASS"},
        // A count far beyond the bodies there are: an error at the end, not a loop.
        {modelWith(1, collectionStart("Rig").header(kind::GMID_HAVOK_RIGIDBODY_LIST, 0).i32(INT_MAX)),
         "while reading the GMID_HAVOK_RIGIDBODY chunk header"},
        {modelWith(1, collectionStart("Rig")
                          .header(kind::GMID_HAVOK_DIS_COLLISION_PAIRS, 0)
                          .i32(INT_MAX)
                          .str("a")
                          .str("b")),
         "while reading the first name of a disabled pair"},
        {modelWith(1, Bytes().header(kind::GMID_HAVOK_SIMOBJECT, 0).opt(std::nullopt).f32(1).f32(2)),
         "while reading *GRAVITY"},
    };
    for (const Cut& cut : cuts) {
        auto run = decompileBytes(cut.input.data);
        EXPECT_EQ(run.status, 1) << cut.what;
        EXPECT_NE(run.console.find(cut.what), std::string::npos) << run.console;
    }
}

}  // namespace
