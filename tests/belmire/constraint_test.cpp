// The constraint encoders: the solver with and without a list, the count before the list's
// header, the entry keywords, hinge, wheel, point-to-point and the pivot written as a wheel, the
// angular dashpot, and the keywords that stop the run.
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

const std::string kErrorCaption = "An error has occured!";
const std::string kPivotWarning =
    "Warning! The PIVOT constraint is deprecated. Please use the WHEEL constraint instead (see decompiled "
    "carsteering for details)!\nThe file will continue to compile.";

std::string nodeTmText(const std::string& name) {
    return "\t\t\t\t*NODE_TM\n\t\t\t\t{\n\t\t\t\t\t*NODE_NAME\t" + name +
           "\n"
           "\t\t\t\t\t*TM_ROW0 1.000000\t0.000000\t0.000000\n"
           "\t\t\t\t\t*TM_ROW1 0.000000\t1.000000\t0.000000\n"
           "\t\t\t\t\t*TM_ROW2 0.000000\t0.000000\t1.000000\n"
           "\t\t\t\t\t*TM_ROW3 5.000000\t-0.500000\t2.000000\n"
           "\t\t\t\t}\n";
}

Bytes nodeTm(std::string_view name) {
    Bytes body = Bytes().str(name);
    const float values[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 5, -0.5f, 2};
    for (float v : values) body.f32(v);
    return Bytes().chunk(gmf::ChunkType::NODE_TM, body);
}

// Entries as the text gives them, keyword line included.
std::string hingeText(const std::string& name, const std::string& isLimited = "1") {
    return "\t\t\t*GMID_HAVOK_HINGE_CONSTRAINT\n\t\t\t{\n\t\t\t\t*NODE_NAME\t" + name + "\n" +
           nodeTmText(name) +
           "\t\t\t\t*BODY1\tBodyA\n"
           "\t\t\t\t*BODY2\tBodyB\n"
           "\t\t\t\t*POINT 1.000000\t2.000000\t3.000000\n"
           "\t\t\t\t*SPIN_AXIS 0.000000\t1.000000\t0.000000\n"
           "\t\t\t\t*IS_LIMITED " +
           isLimited +
           "\n"
           "\t\t\t\t*FRICTION 0.250000\n"
           "\t\t\t\t*ANGLE_LIMITS -1.500000\t1.500000\n"
           "\t\t\t}\n";
}
// Hinge and wheel chunks: size 0.
Bytes hingeBytes(const std::string& name, std::uint8_t isLimited = 1) {
    Bytes b = Bytes().header(gmf::ChunkType::GMID_HAVOK_HINGE_CONSTRAINT, 0).str(name).append(nodeTm(name));
    b.str("BodyA").str("BodyB").f32(1).f32(2).f32(3).f32(0).f32(1).f32(0);
    return b.u8(isLimited).f32(0.25f).f32(-1.5f).f32(1.5f);
}

std::string wheelText(const std::string& name) {
    return "\t\t\t*GMID_HAVOK_WHEEL_CONSTRAINT\n\t\t\t{\n\t\t\t\t*NODE_NAME\t" + name + "\n" +
           nodeTmText(name) +
           "\t\t\t\t*BODY1\tChassis\n"
           "\t\t\t\t*BODY2\tTyre\n"
           "\t\t\t\t*POINT -1.000000\t0.000000\t2.000000\n"
           "\t\t\t\t*SPIN_AXIS 1.000000\t0.000000\t0.000000\n"
           "\t\t\t\t*SUSPENSION_AXIS 0.000000\t0.000000\t1.000000\n"
           "\t\t\t\t*SUSPENSION_LIMITS -0.125000\t0.125000\n"
           "\t\t\t\t*SUSPENSION_FRICTION 0.500000\n"
           "\t\t\t\t*ANGULAR_SPEED 10.000000\n"
           "\t\t\t\t*GAIN 0.750000\n"
           "\t\t\t}\n";
}
Bytes wheelBytes(const std::string& name) {
    Bytes b = Bytes().header(gmf::ChunkType::GMID_HAVOK_WHEEL_CONSTRAINT, 0).str(name).append(nodeTm(name));
    b.str("Chassis").str("Tyre").f32(-1).f32(0).f32(2).f32(1).f32(0).f32(0);
    return b.f32(0).f32(0).f32(1).f32(-0.125f).f32(0.125f).f32(0.5f).f32(10).f32(0.75f);
}

std::string pivotText(const std::string& name) {
    return "\t\t\t*GMID_HAVOK_PIVOT_CONSTRAINT\n\t\t\t{\n\t\t\t\t*NODE_NAME\t" + name + "\n" +
           nodeTmText(name) +
           "\t\t\t\t*BODY1\tChassis\n"
           "\t\t\t\t*BODY2\tTyre\n"
           "\t\t\t\t*POINT -1.000000\t0.000000\t2.000000\n"
           "\t\t\t\t*SPIN_AXIS 1.000000\t0.000000\t0.000000\n"
           "\t\t\t\t*UNKNOWN "
           "0.000000\t0.000000\t1.000000\t-0.125000\t0.125000\t0.500000\t10.000000\t0.750000\n"
           "\t\t\t}\n";
}

// As ardune writes it: "*POINT 1" is fixed text, the two triples follow in braces of their own.
std::string pointToPointText(const std::string& name) {
    return "\t\t\t*GMID_HAVOK_POINTTOPOINT\n\t\t\t{\n\t\t\t\t*NODE_NAME\t" + name + "\n" + nodeTmText(name) +
           "\t\t\t\t*BODY1\tArm\n"
           "\t\t\t\t*BODY2\tHand\n"
           "\t\t\t\t*POINT 1\n"
           "\t\t\t\t{  0.500000\t-1.000000\t2.250000 }\n"
           "\t\t\t\t{  -3.000000\t0.000000\t1.125000 }\n"
           "\t\t\t}\n";
}
// Size 0, as for the hinge and the wheel.
Bytes pointToPointBytes(const std::string& name) {
    Bytes b = Bytes().header(gmf::ChunkType::GMID_HAVOK_POINTTOPOINT, 0).str(name).append(nodeTm(name));
    b.str("Arm").str("Hand").f32(0.5f).f32(-1).f32(2.25f);
    return b.f32(-3).f32(0).f32(1.125f);
}

// A dashpot block from its "{" on, as readObjectList hands it over.
std::string dashpotText(const std::string& name, const std::string& allow = "1") {
    std::string tm = nodeTmText(name);
    // One block deep, where the object list's objects are: the transform at two tabs.
    for (std::size_t at = tm.find("\t\t\t\t"); at != std::string::npos; at = tm.find("\t\t\t\t", at + 2))
        tm.erase(at, 2);
    return "{\n\t\t*NODE_NAME\t" + name + "\n" + tm +
           "\t\t*BODY1\tDoor\n"
           "\t\t*BODY2\tFrame\n"
           "\t\t*STRENGTH\t0.750000\n"
           "\t\t*DAMPING\t-0.125000\n"
           "\t\t*ALLOW_INTERPENETRATIONS\t" +
           allow +
           "\n"
           "\t\t*QUATERNION\n"
           "\t\t{ 0.000000\t0.500000\t-0.500000\t1.000000 }\n"
           "\t}\n";
}
// Its size is its body's length, as for the other objects of the object list.
Bytes dashpotBytes(const std::string& name, std::uint8_t allow = 1) {
    Bytes body = Bytes().str(name).append(nodeTm(name)).str("Door").str("Frame").f32(0.75f).f32(-0.125f);
    body.u8(allow).f32(0).f32(0.5f).f32(-0.5f).f32(1);
    return Bytes().chunk(gmf::ChunkType::GMID_HAVOK_ANGULAR_DASHPOT, body);
}

// A solver block from its "{" on, as readObjectList hands it over.
std::string solverText(const std::string& name, const std::string& list,
                       const std::string& collection = "Bodies") {
    return "{\n\t\t*NODE_NAME\t" + name + "\n\t\t*THRESHOLD\t0.500000\n\t\t*RB_COLLECTION_NAME\t" +
           collection + "\n" + list + "\t}\n";
}
std::string listText(const std::string& count, const std::string& entries) {
    return "\t\t*GMID_HAVOK_CONSTRAINT_LIST\n\t\t{\n\t\t\t*COUNT\t" + count + "\n" + entries + "\t\t}\n";
}

// The solver chunk: its size is its body's length; the list chunk's size is 0.
Bytes solverBytes(const std::string& name, std::int32_t count, const Bytes& entries,
                  const std::string& collection = "Bodies") {
    Bytes body = Bytes().str(name).f32(0.5f).str(collection).i32(count);
    if (count > 0) body.header(gmf::ChunkType::GMID_HAVOK_CONSTRAINT_LIST, 0).i32(count).append(entries);
    return Bytes().chunk(gmf::ChunkType::GMID_HAVOK_CONSTRAINTSOLVER, body);
}

// Compiles a solver block as the object list would, one block deep.
struct SolverRun {
    explicit SolverRun(const std::string& text, std::deque<bool> answers = {})
        : f(text, std::move(answers), 1) {}
    Fragment f;
    std::string bytes() const { return f.bytes(); }
};

TEST(ConstraintSolverEncoder, HingeAndWheel) {
    SolverRun run(solverText("Solver", listText("2", hingeText("H") + wheelText("W"))) + "}");
    belmire::readHavokCSolver(run.f.c);
    EXPECT_EQ(hex(run.bytes()), hex(solverBytes("Solver", 2, hingeBytes("H").append(wheelBytes("W"))).data));
    EXPECT_TRUE(run.f.ui.events.empty());
    // The solver's own brace is the last one read; the object list's is left.
    EXPECT_EQ(run.f.c.indentDepth, 1);
    EXPECT_EQ(run.f.c.in.rest(), "}");
}

TEST(ConstraintSolverEncoder, PointToPointAmongTheOtherKinds) {
    SolverRun run(solverText("S", listText("3", hingeText("H") + pointToPointText("P") + wheelText("W"))));
    belmire::readHavokCSolver(run.f.c);
    Bytes entries = hingeBytes("H").append(pointToPointBytes("P")).append(wheelBytes("W"));
    EXPECT_EQ(hex(run.bytes()), hex(solverBytes("S", 3, entries).data));
    EXPECT_TRUE(run.f.ui.events.empty());
    EXPECT_EQ(run.f.c.indentDepth, 1);
}

// The triples' lines take any white space, and their braces open no block.
TEST(ConstraintSolverEncoder, PointToPointTriplesTakeAnyWhiteSpace) {
    std::string entry = pointToPointText("P");
    entry.replace(entry.find("{  0.5"), 34, "{0.5 -1 2.25}");
    entry.replace(entry.find("{  -3"), 34, "   {   -3\t0    1.125   }");
    SolverRun run(solverText("S", listText("1", entry)));
    belmire::readHavokCSolver(run.f.c);
    EXPECT_EQ(hex(run.bytes()), hex(solverBytes("S", 1, pointToPointBytes("P")).data));
    EXPECT_TRUE(run.f.ui.events.empty());
    EXPECT_EQ(run.f.c.indentDepth, 1);
}

TEST(AngularDashpotEncoder, BlockAsArduneWritesIt) {
    Fragment f(dashpotText("Hinge damper"), {}, 1);
    belmire::readHavokAngularDashpot(f.c);
    EXPECT_EQ(hex(f.bytes()), hex(dashpotBytes("Hinge damper").data));
    EXPECT_TRUE(f.ui.events.empty());
    EXPECT_EQ(f.c.indentDepth, 1);
    EXPECT_TRUE(f.c.in.atEnd());
}

TEST(AngularDashpotEncoder, AllowInterpenetrationsKeepsItsLowByte) {
    const std::pair<const char*, std::uint8_t> cases[] = {{"0", 0}, {"-1", 255}, {"255", 255}, {"256", 0}};
    for (auto [text, byte] : cases) {
        Fragment f(dashpotText("D", text), {}, 1);
        belmire::readHavokAngularDashpot(f.c);
        EXPECT_EQ(hex(f.bytes()), hex(dashpotBytes("D", byte).data)) << text;
    }
}

// A wrong keyword line asks as everywhere: Yes goes on with its value, No ends the run.
TEST(AngularDashpotEncoder, WrongKeywordAsks) {
    std::string text = dashpotText("D");
    text.replace(text.find("*DAMPING"), 8, "*DAMPNIG");
    const std::vector<UiEvent> question{
        {UiEvent::Kind::Question, kErrorCaption,
         "readFloat(): Expected *DAMPING, but found *DAMPNIG instead!\nIgnore and continue?",
         gmf::Icon::None}};
    Fragment yes(text, {true}, 1);
    belmire::readHavokAngularDashpot(yes.c);
    EXPECT_EQ(hex(yes.bytes()), hex(dashpotBytes("D").data));
    EXPECT_EQ(yes.ui.questions(), question);

    Fragment no(text, {false}, 1);
    EXPECT_THROW(belmire::readHavokAngularDashpot(no.c), CompileAborted);
    EXPECT_EQ(no.ui.questions(), question);
    EXPECT_EQ(no.ui.messages().at(0).text, "Compilation unsuccessful!");
}

TEST(AngularDashpotEncoder, InputEndingInsideAborts) {
    const std::string full = dashpotText("D");
    for (std::size_t cut = 0; cut + 2 < full.size(); ++cut) {
        Fragment f(full.substr(0, cut), {}, 1);
        f.ui.defaultAnswer = true;
        EXPECT_THROW(belmire::readHavokAngularDashpot(f.c), CompileAborted) << cut;
    }
}

// The constraint count stands right before the list's header and COUNT right after it.
TEST(ConstraintSolverEncoder, CountBeforeAndAfterTheListHeader) {
    SolverRun run(solverText("S", listText("3", hingeText("A") + wheelText("B") + hingeText("C"))));
    belmire::readHavokCSolver(run.f.c);
    std::string bytes = run.bytes();
    // After the header, the name field (4 + 2), the threshold and the collection field (4 + 7).
    const std::size_t countAt = 12 + 6 + 4 + 11;
    EXPECT_EQ(hex(bytes.substr(countAt, 4 + 12 + 4)),
              hex(Bytes().i32(3).header(gmf::ChunkType::GMID_HAVOK_CONSTRAINT_LIST, 0).i32(3).data));
    Bytes entries = hingeBytes("A").append(wheelBytes("B")).append(hingeBytes("C"));
    EXPECT_EQ(hex(bytes), hex(solverBytes("S", 3, entries).data));
}

// A solver closed right after its collection name, and lists that count no constraint, give
// the count 0 and no list chunk.
TEST(ConstraintSolverEncoder, NoListOrAnEmptyOne) {
    const std::pair<const char*, std::string> cases[] = {
        {"no list", ""},
        {"COUNT 0", listText("0", "")},
        {"COUNT -2", listText("-2", "")},
    };
    for (const auto& [what, list] : cases) {
        SolverRun run(solverText("S", list));
        belmire::readHavokCSolver(run.f.c);
        EXPECT_EQ(hex(run.bytes()), hex(solverBytes("S", 0, Bytes()).data)) << what;
        EXPECT_EQ(run.f.c.indentDepth, 1) << what;
        EXPECT_TRUE(run.f.c.in.atEnd()) << what;
    }
}

// The closing brace is found by its first character, however the line is laid out.
TEST(ConstraintSolverEncoder, PeekSeesTheClosingBraceAnywhere) {
    SolverRun run("{ *NODE_NAME S\n*THRESHOLD 0.5\n*RB_COLLECTION_NAME Bodies\n\n   }garbage\n");
    belmire::readHavokCSolver(run.f.c);
    EXPECT_EQ(hex(run.bytes()), hex(solverBytes("S", 0, Bytes()).data));
}

// Names are copied as read: "(null)" is a string of six letters, count 7.
TEST(ConstraintSolverEncoder, NullNamesAreText) {
    SolverRun run(solverText("(null)", listText("1", hingeText("(null)")), "(null)"));
    belmire::readHavokCSolver(run.f.c);
    std::string bytes = run.bytes();
    EXPECT_EQ(hex(bytes), hex(solverBytes("(null)", 1, hingeBytes("(null)"), "(null)").data));
    EXPECT_EQ(hex(bytes.substr(12, 11)), hex(Bytes().u32(7).raw("(null)").u8(0).data));
}

TEST(ConstraintSolverEncoder, IsLimitedKeepsItsLowByte) {
    const std::pair<const char*, std::uint8_t> cases[] = {
        {"0", 0}, {"255", 255}, {"256", 0}, {"-1", 255}, {"0x101", 1}};
    for (auto [text, byte] : cases) {
        SolverRun run(solverText("S", listText("1", hingeText("H", text))));
        belmire::readHavokCSolver(run.f.c);
        EXPECT_EQ(hex(run.bytes()), hex(solverBytes("S", 1, hingeBytes("H", byte)).data)) << text;
    }
}

// The fixed-format lines take any white space between their items, and integers for floats.
TEST(ConstraintSolverEncoder, FixedFormatsTakeAnyWhiteSpace) {
    std::string hinge =
        "*GMID_HAVOK_HINGE_CONSTRAINT\n{\n*NODE_NAME\tH\n*NODE_TM\n{\n*NODE_NAME\tH\n"
        "*TM_ROW0\t1 0 0\n*TM_ROW1\t0 1 0\n*TM_ROW2\t0 0 1\n*TM_ROW3\t5 -0.5 2\n}\n"
        "*BODY1\tBodyA\n*BODY2\tBodyB\n*POINT\t1\t2\t3\n   *SPIN_AXIS    0 1 0\n*IS_LIMITED\t1\n"
        "*FRICTION\t0.25\n*ANGLE_LIMITS -1.5 1.5\n}\n";
    SolverRun run(solverText("S", listText("1", hinge)));
    belmire::readHavokCSolver(run.f.c);
    EXPECT_EQ(hex(run.bytes()), hex(solverBytes("S", 1, hingeBytes("H")).data));
    EXPECT_TRUE(run.f.ui.events.empty());
}

// The pivot warns once per block and becomes a wheel, its eight values in the wheel's places.
TEST(ConstraintSolverEncoder, PivotIsWrittenAsAWheel) {
    SolverRun run(solverText("S", listText("2", pivotText("W") + pivotText("W"))));
    belmire::readHavokCSolver(run.f.c);
    EXPECT_EQ(hex(run.bytes()), hex(solverBytes("S", 2, wheelBytes("W").append(wheelBytes("W"))).data));
    const UiEvent warning{UiEvent::Kind::Message, "Deprecation error", kPivotWarning, gmf::Icon::Warning};
    EXPECT_EQ(run.f.ui.events, (std::vector<UiEvent>{warning, warning}));
}

// The hinge is taken by its leading characters; the pivot, the wheel and the point-to-point
// constraint only exactly. Everything else stops the run.
TEST(ConstraintSolverEncoder, EntryKeywords) {
    std::string longerHinge = hingeText("H");
    longerHinge.replace(longerHinge.find("CONSTRAINT"), 10, "CONSTRAINTS");
    SolverRun hinge(solverText("S", listText("1", longerHinge)));
    belmire::readHavokCSolver(hinge.f.c);
    EXPECT_EQ(hex(hinge.bytes()), hex(solverBytes("S", 1, hingeBytes("H")).data));

    const std::pair<std::string, std::string> stops[] = {
        {"*GMID_HAVOK_WHEEL_CONSTRAINTS", wheelText("W")},
        {"*GMID_HAVOK_PIVOT_CONSTRAINTS", pivotText("W")},
        {"*GMID_HAVOK_WHEEL", wheelText("W")},
        {"*GMID_HAVOK_POINTTOPOINTS", pointToPointText("P")},
        {"*GMID_HAVOK_POINTTO", pointToPointText("P")},
    };
    for (const auto& [keyword, block] : stops) {
        std::string entry = block;
        std::size_t at = entry.find('*');
        entry.replace(at, entry.find('\n') - at, keyword);
        std::string text = solverText("S", listText("1", entry));
        SolverRun run(text);
        EXPECT_THROW(belmire::readHavokCSolver(run.f.c), CompileAborted) << keyword;
        auto boxes = run.f.ui.messages();
        ASSERT_EQ(boxes.size(), 2u) << keyword;
        EXPECT_EQ(boxes[0], (UiEvent{UiEvent::Kind::Message, kErrorCaption,
                                     "readHavokCItem(): Unknown Constraint type " + keyword + "!",
                                     gmf::Icon::Warning}));
        // The dump starts after the keyword and the white space that follows it.
        std::string dump = text.substr(text.find('{', text.find(keyword)), 63);
        EXPECT_EQ(boxes[1], (UiEvent{UiEvent::Kind::Message, "Input File Dump", dump, gmf::Icon::Warning}));
        EXPECT_TRUE(run.f.ui.questions().empty());
    }
}

// A COUNT above the blocks given reads the list's brace as a constraint keyword.
TEST(ConstraintSolverEncoder, FewerBlocksThanCountStops) {
    SolverRun run(solverText("S", listText("2", hingeText("H"))));
    EXPECT_THROW(belmire::readHavokCSolver(run.f.c), CompileAborted);
    ASSERT_FALSE(run.f.ui.messages().empty());
    EXPECT_EQ(run.f.ui.messages()[0].text, "readHavokCItem(): Unknown Constraint type }!");
}

// A wrong keyword line asks; Yes goes on with what was read, No ends the run.
TEST(ConstraintSolverEncoder, WrongKeywordAsks) {
    std::string text = solverText("S", listText("1", hingeText("H")));
    text.replace(text.find("*FRICTION"), 9, "*FRICTON");
    SolverRun yes(text, {true});
    belmire::readHavokCSolver(yes.f.c);
    EXPECT_EQ(hex(yes.bytes()), hex(solverBytes("S", 1, hingeBytes("H")).data));
    EXPECT_EQ(
        yes.f.ui.questions(),
        (std::vector<UiEvent>{{UiEvent::Kind::Question, kErrorCaption,
                               "readFloat(): Expected *FRICTION, but found *FRICTON instead!\nIgnore and "
                               "continue?",
                               gmf::Icon::None}}));

    std::string badList = solverText("S", listText("1", hingeText("H")));
    badList.replace(badList.find("*GMID_HAVOK_CONSTRAINT_LIST"), 27, "*GMID_HAVOK_CONSTRAINTS");
    SolverRun no(badList, {false});
    EXPECT_THROW(belmire::readHavokCSolver(no.f.c), CompileAborted);
    ASSERT_EQ(no.f.ui.questions().size(), 1u);
    EXPECT_EQ(
        no.f.ui.questions()[0].text,
        "readNothing(): Expected *GMID_HAVOK_CONSTRAINT_LIST, but found *GMID_HAVOK_CONSTRAINTS instead!\n "
        "Ignore and continue?");
    EXPECT_EQ(no.f.ui.messages().at(0).text, "Compilation unsuccessful!");
}

TEST(ConstraintSolverEncoder, InputEndingInsideAborts) {
    std::string full = solverText("S", listText("2", hingeText("H") + pivotText("P")));
    // Every cut before the solver's closing brace.
    for (std::size_t cut = 0; cut + 2 < full.size(); ++cut) {
        SolverRun run(full.substr(0, cut));
        run.f.ui.defaultAnswer = true;
        EXPECT_THROW(belmire::readHavokCSolver(run.f.c), CompileAborted) << cut;
    }
}

// The object list hands "*GMID_HAVOK_CONSTRAINTSOLVER" and longer words to the solver, and
// exactly "*GMID_HAVOK_ANGULAR_DASHPOT" to the dashpot.
TEST(ConstraintSolverEncoder, ObjectListRows) {
    std::string solver = solverText("S", "");
    for (std::string keyword : {"*GMID_HAVOK_CONSTRAINTSOLVER", "*GMID_HAVOK_CONSTRAINTSOLVERS"}) {
        Fragment f("*OBJECT_LIST\n{\n\t*OBJECT_COUNT\t1\n\t" + keyword + "\n\t" + solver + "}");
        belmire::readObjectList(f.c);
        Bytes expected =
            Bytes().chunk(gmf::ChunkType::OBJECT_LIST, Bytes().i32(1).append(solverBytes("S", 0, {})));
        EXPECT_EQ(hex(f.bytes()), hex(expected.data)) << keyword;
    }
    {
        Fragment f("*OBJECT_LIST\n{\n\t*OBJECT_COUNT\t1\n\t*GMID_HAVOK_ANGULAR_DASHPOT\n\t" +
                   dashpotText("D") + "}");
        belmire::readObjectList(f.c);
        EXPECT_EQ(
            hex(f.bytes()),
            hex(Bytes().chunk(gmf::ChunkType::OBJECT_LIST, Bytes().i32(1).append(dashpotBytes("D"))).data));
        EXPECT_TRUE(f.ui.events.empty());
    }
    for (std::string keyword :
         {"*GMID_HAVOK_CONSTRAINTSOLVE", "*GMID_HAVOK_ANGULAR_DASHPOTS", "*GMID_HAVOK_ANGULAR_DASH"}) {
        Fragment f("*OBJECT_LIST\n{\n\t*OBJECT_COUNT\t1\n\t" + keyword + "\n\t{\n");
        EXPECT_THROW(belmire::readObjectList(f.c), CompileAborted);
        ASSERT_FALSE(f.ui.messages().empty());
        EXPECT_EQ(f.ui.messages()[0],
                  (UiEvent{UiEvent::Kind::Message, kErrorCaption,
                           "readObjectList(): Unknown object type " + keyword + "!\n", gmf::Icon::Warning}));
    }
}

}  // namespace
