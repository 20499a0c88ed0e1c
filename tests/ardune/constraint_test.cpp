// The constraint solver and angular dashpot decoders: blocks, progress and header lines, the
// list's entry dispatch, trailing zero bytes, and solvers without a list.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ardune/decompiler.h"
#include "tests/support/bytes.h"
#include "tests/support/material_fixtures.h"
#include "tests/support/run.h"

namespace {

using testing_support::binaryFile;
using testing_support::Bytes;
using testing_support::decompileBytes;

const std::string kHeader = "GMA\n*GABRIEL_ASCIIEXPORT\t1\n";
const std::string kConsoleStart = "Decompiling GMI...\n\n";
const std::string kConsoleEnd = "Decompiled sucessfully!\n";

const std::string kListHex = "2C 00 00 00 02 00 00 00 \n";
const std::string kHingeHex = "2F 00 00 00 02 00 00 00 \n";
const std::string kWheelHex = "2E 00 00 00 02 00 00 00 \n";
const std::string kPointToPointHex = "35 00 00 00 02 00 00 00 \n";

std::string tabs(int n) {
    return std::string(static_cast<std::size_t>(n), '\t');
}

Bytes nodeTm(std::optional<std::string_view> name) {
    Bytes body = Bytes().opt(name);
    const float values[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 5, -0.5f, 2};
    for (float v : values) body.f32(v);
    return Bytes().chunk(gmf::ChunkType::NODE_TM, body);
}

std::string nodeTmText(int n, const std::string& name) {
    return tabs(n) + "*NODE_TM\n" + tabs(n) + "{\n" + tabs(n + 1) + "*NODE_NAME\t" + name + "\n" +
           tabs(n + 1) + "*TM_ROW0 1.000000\t0.000000\t0.000000\n" + tabs(n + 1) +
           "*TM_ROW1 0.000000\t1.000000\t0.000000\n" + tabs(n + 1) +
           "*TM_ROW2 0.000000\t0.000000\t1.000000\n" + tabs(n + 1) +
           "*TM_ROW3 5.000000\t-0.500000\t2.000000\n" + tabs(n) + "}\n";
}

// The object list around the given objects, as the only top-level chunk.
Bytes objectListFile(std::int32_t count, const Bytes& objects) {
    return binaryFile().chunk(gmf::ChunkType::OBJECT_LIST, Bytes().i32(count).append(objects));
}
std::string objectListText(std::int32_t count, const std::string& blocks) {
    return kHeader + "*OBJECT_LIST\n{\n\t*OBJECT_COUNT\t" + std::to_string(count) + "\n" + blocks + "}";
}

// Constraint entries: header (size as the body's length), then the body.
Bytes hinge(std::optional<std::string_view> name, std::uint8_t isLimited = 1) {
    Bytes body = Bytes().opt(name).append(nodeTm(name)).str("BodyA").str("BodyB");
    body.f32(1).f32(2).f32(3).f32(0).f32(1).f32(0).u8(isLimited).f32(0.25f).f32(-1.5f).f32(1.5f);
    return Bytes().chunk(gmf::ChunkType::GMID_HAVOK_HINGE_CONSTRAINT, body);
}
std::string hingeText(const std::string& name, const std::string& isLimited = "1") {
    return "\t\t\t*GMID_HAVOK_HINGE_CONSTRAINT\n\t\t\t{\n\t\t\t\t*NODE_NAME\t" + name + "\n" +
           nodeTmText(4, name) +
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

Bytes wheel(std::optional<std::string_view> name) {
    Bytes body = Bytes().opt(name).append(nodeTm(name)).str("Chassis").str("Tyre");
    body.f32(-1).f32(0).f32(2).f32(1).f32(0).f32(0);     // point, spin axis
    body.f32(0).f32(0).f32(1).f32(-0.125f).f32(0.125f);  // suspension axis and limits
    body.f32(0.5f).f32(10).f32(0.75f);                   // suspension friction, angular speed, gain
    return Bytes().chunk(gmf::ChunkType::GMID_HAVOK_WHEEL_CONSTRAINT, body);
}
std::string wheelText(const std::string& name) {
    return "\t\t\t*GMID_HAVOK_WHEEL_CONSTRAINT\n\t\t\t{\n\t\t\t\t*NODE_NAME\t" + name + "\n" +
           nodeTmText(4, name) +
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

Bytes pointToPoint(std::optional<std::string_view> name) {
    Bytes body = Bytes().opt(name).append(nodeTm(name)).str("Left").str("Right");
    body.f32(1).f32(2).f32(3).f32(-4).f32(-5).f32(-6);
    return Bytes().chunk(gmf::ChunkType::GMID_HAVOK_POINTTOPOINT, body);
}
std::string pointToPointText(const std::string& name) {
    return "\t\t\t*GMID_HAVOK_POINTTOPOINT\n\t\t\t{\n\t\t\t\t*NODE_NAME\t" + name + "\n" +
           nodeTmText(4, name) +
           "\t\t\t\t*BODY1\tLeft\n"
           "\t\t\t\t*BODY2\tRight\n"
           "\t\t\t\t*POINT 1\n"
           "\t\t\t\t{  1.000000\t2.000000\t3.000000 }\n"
           "\t\t\t\t{  -4.000000\t-5.000000\t-6.000000 }\n"
           "\t\t\t}\n";
}

// The solver: name, threshold, collection, its constraint count, then whatever follows.
Bytes solver(std::optional<std::string_view> name, std::int32_t constraintCount, const Bytes& rest,
             std::optional<std::string_view> collection = "Bodies") {
    Bytes body = Bytes().opt(name).f32(0.5f).opt(collection).i32(constraintCount).append(rest);
    return Bytes().chunk(gmf::ChunkType::GMID_HAVOK_CONSTRAINTSOLVER, body);
}
Bytes constraintList(std::int32_t count, const Bytes& entries) {
    return Bytes().chunk(gmf::ChunkType::GMID_HAVOK_CONSTRAINT_LIST, Bytes().i32(count).append(entries));
}
std::string solverText(const std::string& name, const std::string& list,
                       const std::string& collection = "Bodies") {
    return "\t*GMID_HAVOK_CONSTRAINTSOLVER\n\t{\n\t\t*NODE_NAME\t" + name + "\n\t\t*THRESHOLD\t0.500000\n" +
           "\t\t*RB_COLLECTION_NAME\t" + collection + "\n" + list + "\t}\n";
}
std::string listText(std::int32_t count, const std::string& entries) {
    return "\t\t*GMID_HAVOK_CONSTRAINT_LIST\n\t\t{\n\t\t\t*COUNT\t" + std::to_string(count) + "\n" + entries +
           "\t\t}\n";
}

Bytes dashpot(std::optional<std::string_view> name, std::uint8_t allow = 255) {
    Bytes body = Bytes().opt(name).append(nodeTm(name)).str("Door").str("Frame");
    body.f32(2.5f).f32(0.125f).u8(allow).f32(1).f32(0).f32(0).f32(-0.5f);
    return Bytes().chunk(gmf::ChunkType::GMID_HAVOK_ANGULAR_DASHPOT, body);
}
std::string dashpotText(const std::string& name, const std::string& allow = "-1") {
    return "\t*GMID_HAVOK_ANGULAR_DASHPOT\n\t{\n\t\t*NODE_NAME\t" + name + "\n" + nodeTmText(2, name) +
           "\t\t*BODY1\tDoor\n"
           "\t\t*BODY2\tFrame\n"
           "\t\t*STRENGTH\t2.500000\n"
           "\t\t*DAMPING\t0.125000\n"
           "\t\t*ALLOW_INTERPENETRATIONS\t" +
           allow +
           "\n"
           "\t\t*QUATERNION\n"
           "\t\t{ 1.000000\t0.000000\t0.000000\t-0.500000 }\n"
           "\t}\n";
}

std::string tmProgress(int n, const std::string& name) {
    return "Decompiling" + tabs(n - 1) + "NODE_TM... " + name + "\n";
}

TEST(ConstraintSolver, ThreeKindsWithTheirHeaderLines) {
    Bytes list = constraintList(3, Bytes().append(hinge("H")).append(wheel("W")).append(pointToPoint("P")));
    auto run = decompileBytes(objectListFile(1, solver("Solver", 3, list)).data);
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(run.text, objectListText(1, solverText("Solver", listText(3, hingeText("H") + wheelText("W") +
                                                                               pointToPointText("P")))));
    EXPECT_EQ(run.console,
              kConsoleStart + "Decompiling GMID_HAVOK_CONSTRAINTSOLVER Solver...\n" + kListHex + kHingeHex +
                  "Decompiling \tGMID_HAVOK_HINGE_CONSTRAINT H...\n" + tmProgress(4, "H") + kWheelHex +
                  "Decompiling \tGMID_HAVOK_WHEEL_CONSTRAINT W...\n" + tmProgress(4, "W") + kPointToPointHex +
                  "Decompiling \tGMID_HAVOK_POINTTOPOINT P...\n" + tmProgress(4, "P") + "\n" + kConsoleEnd);
}

TEST(ConstraintSolver, AbsentNamesAreShownAsNull) {
    Bytes list = constraintList(
        3,
        Bytes().append(hinge(std::nullopt)).append(wheel(std::nullopt)).append(pointToPoint(std::nullopt)));
    auto run = decompileBytes(objectListFile(1, solver(std::nullopt, 3, list, std::nullopt)).data);
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(run.text, objectListText(1, solverText("(null)",
                                                     listText(3, hingeText("(null)") + wheelText("(null)") +
                                                                     pointToPointText("(null)")),
                                                     "(null)")));
    const std::string tm = "Decompiling\t\t\tNODE_TM...\n";
    EXPECT_EQ(run.console, kConsoleStart + "Decompiling GMID_HAVOK_CONSTRAINTSOLVER...\n" + kListHex +
                               kHingeHex + "Decompiling \tGMID_HAVOK_HINGE_CONSTRAINT...\n" + tm + kWheelHex +
                               "Decompiling \tGMID_HAVOK_WHEEL_CONSTRAINT...\n" + tm + kPointToPointHex +
                               "Decompiling \tGMID_HAVOK_POINTTOPOINT...\n" + tm + "\n" + kConsoleEnd);
}

TEST(ConstraintSolver, ByteFieldsAreSigned) {
    const std::pair<std::uint8_t, const char*> cases[] = {{0, "0"}, {1, "1"}, {200, "-56"}, {255, "-1"}};
    for (auto [byte, shown] : cases) {
        auto run =
            decompileBytes(objectListFile(1, solver("S", 1, constraintList(1, hinge("H", byte)))).data);
        EXPECT_EQ(run.text, objectListText(1, solverText("S", listText(1, hingeText("H", shown))))) << shown;
    }
}

// An entry of no known kind leaves only its header line; it is stepped over by its size and
// still counts, so the entry after it and the object after the solver are read in place.
TEST(ConstraintSolver, UnknownEntryIsCountedAndSkipped) {
    Bytes unknown = Bytes().u32(48).u32(2).u32(6).u8(0x2F).zeros(3).u8(2).u8(0);
    Bytes list = constraintList(2, Bytes().append(unknown).append(wheel("W")));
    auto run = decompileBytes(objectListFile(2, solver("S", 2, list).append(dashpot("D"))).data);
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(run.text, objectListText(2, solverText("S", listText(2, wheelText("W"))) + dashpotText("D")));
    EXPECT_EQ(run.console, kConsoleStart + "Decompiling GMID_HAVOK_CONSTRAINTSOLVER S...\n" + kListHex +
                               "30 00 00 00 02 00 00 00 \n" + kWheelHex +
                               "Decompiling \tGMID_HAVOK_WHEEL_CONSTRAINT W...\n" + tmProgress(4, "W") +
                               "\n" + "Decompiling GMID_HAVOK_ANGULAR_DASHPOT D...\n" + tmProgress(2, "D") +
                               "\n" + kConsoleEnd);
}

TEST(ConstraintSolver, KnownTypeWithOtherVersionIsUnknown) {
    Bytes other = Bytes().u32(47).u32(3).u32(0);
    auto run = decompileBytes(
        objectListFile(1, solver("S", 2, constraintList(2, Bytes().append(other).append(hinge("H"))))).data);
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(run.text, objectListText(1, solverText("S", listText(2, hingeText("H")))));
    EXPECT_NE(run.console.find("2F 00 00 00 03 00 00 00 \n" + kHingeHex), std::string::npos) << run.console;
}

// Zero bytes after a hinge or a wheel leave no trace; the next entry is read after them.
TEST(ConstraintSolver, TrailingZeroBytesAfterHingeAndWheel) {
    for (std::size_t zeros : {0u, 1u, 3u, 17u}) {
        Bytes entries = Bytes().append(hinge("H")).zeros(zeros).append(wheel("W")).zeros(zeros);
        entries.append(hinge("H2"));
        auto run = decompileBytes(
            objectListFile(2, solver("S", 3, constraintList(3, entries)).append(dashpot("D"))).data);
        EXPECT_EQ(run.status, 0) << zeros << "\n" << run.console;
        EXPECT_EQ(run.text, objectListText(2, solverText("S", listText(3, hingeText("H") + wheelText("W") +
                                                                              hingeText("H2"))) +
                                                  dashpotText("D")))
            << zeros;
    }
}

// Zero bytes after the last wheel of the file run to the end of the input.
TEST(ConstraintSolver, TrailingZeroBytesUpToTheEndOfInput) {
    auto run =
        decompileBytes(objectListFile(1, solver("S", 1, constraintList(1, wheel("W")))).zeros(40).data);
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(run.text, objectListText(1, solverText("S", listText(1, wheelText("W")))));
}

// Without a positive constraint count nothing after the collection name is read: the next
// object follows at once.
TEST(ConstraintSolver, CountZeroOrLessReadsNoList) {
    for (std::int32_t count : {0, -1, INT32_MIN}) {
        auto run = decompileBytes(objectListFile(2, solver("S", count, Bytes()).append(dashpot("D"))).data);
        EXPECT_EQ(run.status, 0) << count << "\n" << run.console;
        EXPECT_EQ(run.text, objectListText(2, solverText("S", "") + dashpotText("D"))) << count;
        EXPECT_EQ(run.console, kConsoleStart + "Decompiling GMID_HAVOK_CONSTRAINTSOLVER S...\n\n" +
                                   "Decompiling GMID_HAVOK_ANGULAR_DASHPOT D...\n" + tmProgress(2, "D") +
                                   "\n" + kConsoleEnd)
            << count;
    }
}

TEST(ConstraintSolver, ListWithCountZeroIsAnEmptyBlock) {
    auto run = decompileBytes(
        objectListFile(2, solver("S", 1, constraintList(0, Bytes())).append(dashpot("D"))).data);
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(run.text, objectListText(2, solverText("S", listText(0, "")) + dashpotText("D")));
}

// The solver's count and the list's COUNT are separate: the list's decides.
TEST(ConstraintSolver, ListCountDecidesHowManyEntries) {
    auto run = decompileBytes(
        objectListFile(1, solver("S", 5, constraintList(2, Bytes().append(hinge("A")).append(hinge("B")))))
            .data);
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(run.text, objectListText(1, solverText("S", listText(2, hingeText("A") + hingeText("B")))));
}

// A positive count whose next chunk is not a list closes the solver at once; the eight bytes
// compared stay consumed.
TEST(ConstraintSolver, NextChunkIsNotAList) {
    Bytes notAList = Bytes().u32(44).u32(3);
    auto run = decompileBytes(objectListFile(1, solver("S", 1, notAList)).data);
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(run.text, objectListText(1, solverText("S", "")));
    EXPECT_EQ(run.console, kConsoleStart + "Decompiling GMID_HAVOK_CONSTRAINTSOLVER S...\n" +
                               "2C 00 00 00 03 00 00 00 \n\n" + kConsoleEnd);

    // The object after it is then read from the bytes after those eight.
    Bytes swallowed = solver("S", 1, Bytes()).append(dashpot("D"));
    auto second = decompileBytes(objectListFile(2, swallowed).data);
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.text, objectListText(2, solverText("S", "")));
    EXPECT_NE(second.console.find("31 00 00 00 02 00 00 00 \n\n"), std::string::npos) << second.console;
    EXPECT_NE(second.console.find("Object type unknown!\n"), std::string::npos) << second.console;
}

TEST(AngularDashpot, BlockAndProgress) {
    const std::pair<std::uint8_t, const char*> cases[] = {{0, "0"}, {1, "1"}, {255, "-1"}};
    for (auto [byte, shown] : cases) {
        auto run = decompileBytes(objectListFile(1, dashpot("Hinge damper", byte)).data);
        ASSERT_EQ(run.status, 0) << run.console;
        EXPECT_EQ(run.text, objectListText(1, dashpotText("Hinge damper", shown)));
        EXPECT_EQ(run.console, kConsoleStart + "Decompiling GMID_HAVOK_ANGULAR_DASHPOT Hinge damper...\n" +
                                   tmProgress(2, "Hinge damper") + "\n" + kConsoleEnd);
    }
    auto unnamed = decompileBytes(objectListFile(1, dashpot(std::nullopt)).data);
    EXPECT_EQ(unnamed.text, objectListText(1, dashpotText("(null)")));
    EXPECT_EQ(unnamed.console, kConsoleStart + "Decompiling GMID_HAVOK_ANGULAR_DASHPOT...\n" +
                                   "Decompiling\tNODE_TM...\n\n" + kConsoleEnd);
}

// Cut anywhere inside a solver, the run ends with the end-of-input error, never past the data.
TEST(ConstraintSolver, InputEndingInsideFails) {
    Bytes list = constraintList(3, Bytes().append(hinge("H")).append(wheel("W")).append(pointToPoint("P")));
    Bytes whole = solver("S", 3, list);
    std::string full = objectListFile(1, whole).data;
    // Fewer than eight bytes of the solver are no header for the object list to dispatch on.
    const std::size_t solverStart = 7 + 12 + 4;
    for (std::size_t cut = solverStart + 8; cut < solverStart + whole.size(); ++cut) {
        auto run = decompileBytes(std::string_view(full).substr(0, cut));
        EXPECT_EQ(run.status, 1) << cut;
        EXPECT_NE(run.console.find("Unexpected end of file at byte"), std::string::npos) << cut;
    }
    // A size that reaches past the end of an unknown entry is the same error.
    Bytes huge = Bytes().u32(48).u32(2).u32(0xFFFFFFF0u);
    auto run = decompileBytes(objectListFile(1, solver("S", 1, constraintList(1, huge))).data);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.console.find("while reading an unknown constraint"), std::string::npos) << run.console;
}

// A material list after the object list: its lines have no lead of their own, whatever the last
// object held (a constraint's lines and its transform's stand deeper).
TEST(ConstraintSolver, MaterialsAfterItKeepTheirOwnLines) {
    testing_support::MaterialFixture material;
    material.name = "Paint";
    material.textures = {testing_support::TextureFixture{}};
    Bytes file = objectListFile(1, solver("S", 1, constraintList(1, hinge("H"))))
                     .append(testing_support::materialListChunk({material}));
    auto run = decompileBytes(file.data);
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(run.console, kConsoleStart + "Decompiling GMID_HAVOK_CONSTRAINTSOLVER S...\n" + kListHex +
                               kHingeHex + "Decompiling \tGMID_HAVOK_HINGE_CONSTRAINT H...\n" +
                               tmProgress(4, "H") +
                               "\n"
                               "Decompiling MATERIAL Paint...\n"
                               "Decompiling TEXTURE Paint...\n"
                               "\n" +
                               kConsoleEnd);
}

// --quiet drops the header lines along with the progress lines.
TEST(ConstraintSolver, QuietPrintsNoHeaderLines) {
    std::string input = objectListFile(1, solver("S", 1, constraintList(1, hinge("H")))).data;
    std::string text, console;
    testing_support::ScriptedUi ui;
    {
        ardune::TextWriter out([&](std::string_view s) { text.append(s); });
        ardune::TextWriter con([&](std::string_view s) { console.append(s); });
        EXPECT_EQ(ardune::decompileModel(input, out, con, ui, true), 0);
    }
    EXPECT_EQ(text, objectListText(1, solverText("S", listText(1, hingeText("H")))));
    EXPECT_EQ(console, "");
}

}  // namespace
