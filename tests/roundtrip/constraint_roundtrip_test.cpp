// Constraint solvers and angular dashpots through both programs: binary to text to binary, the
// pivot coming back as a wheel, names and empty lists (the sample model is the sample test's).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/bytes.h"
#include "tests/support/run.h"

namespace {

using testing_support::binaryFile;
using testing_support::Bytes;
using testing_support::compileText;
using testing_support::decompileBytes;
using testing_support::hex;
using testing_support::readFile;
using testing_support::UiEvent;

const std::string kExamples = GMF_EXAMPLES_DIR;
const UiEvent kCompiled{UiEvent::Kind::Message, "Compiling successful! :)",
                        "The file has been compiled successfully!", gmf::Icon::Information};

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A whole file as belmire writes it, around the given objects.
Bytes modelFile(std::int32_t count, const Bytes& objects) {
    return binaryFile(3)
        .append(testing_support::modelTypeChunk())
        .append(testing_support::sceneChunk("roundtrip.max"))
        .chunk(gmf::ChunkType::MATERIAL_LIST, Bytes().i32(0))
        .chunk(gmf::ChunkType::OBJECT_LIST, Bytes().i32(count).append(objects));
}

Bytes nodeTm(std::string_view name) {
    Bytes body = Bytes().str(name);
    const float values[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 3.5f, -2, 0.125f};
    for (float v : values) body.f32(v);
    return Bytes().chunk(gmf::ChunkType::NODE_TM, body);
}

// Entries and lists with the size 0 that belmire writes.
Bytes hinge(std::string_view name, std::uint8_t isLimited) {
    Bytes b = Bytes().header(gmf::ChunkType::GMID_HAVOK_HINGE_CONSTRAINT, 0).str(name).append(nodeTm(name));
    b.str("A").str("B").f32(0.5f).f32(-0.5f).f32(2).f32(0).f32(0).f32(1);
    return b.u8(isLimited).f32(0.75f).f32(-3.140625f).f32(3.140625f);
}
Bytes wheel(std::string_view name) {
    Bytes b = Bytes().header(gmf::ChunkType::GMID_HAVOK_WHEEL_CONSTRAINT, 0).str(name).append(nodeTm(name));
    b.str("Chassis").str("").f32(1).f32(2).f32(3).f32(1).f32(0).f32(0).f32(0).f32(0).f32(-1);
    return b.f32(-0.25f).f32(0.25f).f32(0.0625f).f32(100).f32(1);
}
Bytes pointToPoint(std::string_view name, std::uint32_t size) {
    Bytes b = Bytes().header(gmf::ChunkType::GMID_HAVOK_POINTTOPOINT, size).str(name).append(nodeTm(name));
    return b.str("Arm").str("Hand").f32(1).f32(-2).f32(0.375f).f32(0).f32(0.5f).f32(-1024);
}
Bytes dashpotBody(std::string_view name, std::uint8_t allow) {
    Bytes b = Bytes().str(name).append(nodeTm(name)).str("Lid").str("Box").f32(0.625f).f32(2);
    return b.u8(allow).f32(0.5f).f32(-0.5f).f32(0.5f).f32(-0.5f);
}
Bytes solver(std::string_view name, std::string_view collection, std::int32_t count, const Bytes& entries) {
    Bytes body = Bytes().str(name).f32(0.125f).str(collection).i32(count);
    if (count > 0) body.header(gmf::ChunkType::GMID_HAVOK_CONSTRAINT_LIST, 0).i32(count).append(entries);
    return Bytes().chunk(gmf::ChunkType::GMID_HAVOK_CONSTRAINTSOLVER, body);
}

// The pivot warns, becomes a wheel, and comes back under the wheel's keywords; compiled again
// it is the same wheel, without the warning.
TEST(ConstraintRoundTrip, PivotComesBackAsAWheel) {
    const std::string sample = readFile(kExamples + "/pivot.gmf");
    ASSERT_NE(sample.find("*GMID_HAVOK_PIVOT_CONSTRAINT\n"), std::string::npos);

    auto compiled = compileText(sample);
    ASSERT_EQ(compiled.status, 0);
    const UiEvent warning{
        UiEvent::Kind::Message, "Deprecation error",
        "Warning! The PIVOT constraint is deprecated. Please use the WHEEL constraint instead "
        "(see decompiled carsteering for details)!\nThe file will continue to compile.",
        gmf::Icon::Warning};
    EXPECT_EQ(compiled.ui.events, (std::vector<UiEvent>{warning, kCompiled}));

    auto decompiled = decompileBytes(compiled.binary);
    ASSERT_EQ(decompiled.status, 0) << decompiled.console;
    const std::string asWheel = replaceAll(
        replaceAll(sample, "*GMID_HAVOK_PIVOT_CONSTRAINT", "*GMID_HAVOK_WHEEL_CONSTRAINT"),
        "*UNKNOWN 0.000000\t0.000000\t1.000000\t-0.125000\t0.125000\t0.500000\t10.000000\t0.750000\n",
        "*SUSPENSION_AXIS 0.000000\t0.000000\t1.000000\n"
        "\t\t\t\t*SUSPENSION_LIMITS -0.125000\t0.125000\n"
        "\t\t\t\t*SUSPENSION_FRICTION 0.500000\n"
        "\t\t\t\t*ANGULAR_SPEED 10.000000\n"
        "\t\t\t\t*GAIN 0.750000\n");
    ASSERT_NE(asWheel, sample);
    EXPECT_EQ(decompiled.text, asWheel);

    auto again = compileText(decompiled.text);
    ASSERT_EQ(again.status, 0);
    EXPECT_EQ(again.ui.events, std::vector<UiEvent>{kCompiled});
    EXPECT_EQ(hex(again.binary), hex(compiled.binary));
}

TEST(ConstraintRoundTrip, BinaryToTextToBinary) {
    Bytes objects =
        solver("Rig", "Bodies", 3, hinge("H1", 0).append(wheel("W")).append(hinge("(null)", 255)));
    objects.append(solver("(null)", "(null)", 0, Bytes()));
    objects.append(solver("One", "", 1, wheel("")));
    const std::string binary = modelFile(3, objects).data;

    auto decompiled = decompileBytes(binary);
    ASSERT_EQ(decompiled.status, 0) << decompiled.console;
    auto compiled = compileText(decompiled.text);
    ASSERT_EQ(compiled.status, 0);
    EXPECT_EQ(compiled.ui.events, std::vector<UiEvent>{kCompiled});
    EXPECT_EQ(hex(compiled.binary), hex(binary));
}

// Point-to-point constraints and dashpots come back with the same bytes but for the size fields,
// which ardune drops and belmire writes by the kinds' rules: 0 for the constraint, the length
// for the dashpot.
TEST(ConstraintRoundTrip, PointToPointAndDashpotBinaryToTextToBinary) {
    auto model = [](std::uint32_t pointToPointSize, std::optional<std::uint32_t> dashpotSize) {
        Bytes entries = hinge("H", 1).append(pointToPoint("P1", pointToPointSize));
        entries.append(pointToPoint("(null)", pointToPointSize));
        Bytes objects = solver("Rig", "Bodies", 3, entries);
        Bytes body = dashpotBody("Damper", 255);
        if (dashpotSize)
            objects.header(gmf::ChunkType::GMID_HAVOK_ANGULAR_DASHPOT, *dashpotSize).append(body);
        else
            objects.chunk(gmf::ChunkType::GMID_HAVOK_ANGULAR_DASHPOT, body);
        return modelFile(2, objects).data;
    };
    const std::string belmires = model(0, std::nullopt);
    for (const std::string& binary : {belmires, model(0xDEADBEEF, 7)}) {
        auto decompiled = decompileBytes(binary);
        ASSERT_EQ(decompiled.status, 0) << decompiled.console;
        EXPECT_NE(decompiled.text.find("\t\t\t\t*POINT 1\n\t\t\t\t{  1.000000\t-2.000000\t0.375000 }\n"),
                  std::string::npos);
        EXPECT_NE(decompiled.text.find("\t\t*ALLOW_INTERPENETRATIONS\t-1\n"), std::string::npos);
        auto compiled = compileText(decompiled.text);
        ASSERT_EQ(compiled.status, 0);
        EXPECT_EQ(compiled.ui.events, std::vector<UiEvent>{kCompiled});
        EXPECT_EQ(hex(compiled.binary), hex(belmires));
    }
}

// An absent name is shown as "(null)" and comes back as that text: the names of the
// constraint kinds are plain strings on belmire's side.
TEST(ConstraintRoundTrip, AbsentNamesComeBackAsText) {
    Bytes absentHinge = Bytes().header(gmf::ChunkType::GMID_HAVOK_HINGE_CONSTRAINT, 0).u32(0);
    absentHinge.append(nodeTm("T")).str("A").str("B").zeros(37);
    Bytes body = Bytes().u32(0).f32(0.125f).u32(0).i32(1);
    body.header(gmf::ChunkType::GMID_HAVOK_CONSTRAINT_LIST, 0).i32(1).append(absentHinge);
    auto decompiled =
        decompileBytes(modelFile(1, Bytes().chunk(gmf::ChunkType::GMID_HAVOK_CONSTRAINTSOLVER, body)).data);
    ASSERT_EQ(decompiled.status, 0) << decompiled.console;

    Bytes nullHinge = Bytes().header(gmf::ChunkType::GMID_HAVOK_HINGE_CONSTRAINT, 0).str("(null)");
    nullHinge.append(nodeTm("T")).str("A").str("B").zeros(37);
    Bytes nullBody = Bytes().str("(null)").f32(0.125f).str("(null)").i32(1);
    nullBody.header(gmf::ChunkType::GMID_HAVOK_CONSTRAINT_LIST, 0).i32(1).append(nullHinge);
    auto compiled = compileText(decompiled.text);
    ASSERT_EQ(compiled.status, 0);
    EXPECT_EQ(hex(compiled.binary),
              hex(modelFile(1, Bytes().chunk(gmf::ChunkType::GMID_HAVOK_CONSTRAINTSOLVER, nullBody)).data));
}

// A list that counts no constraint is written as no list, so the object after the solver is
// still found; decompiled again the solver shows no list.
TEST(ConstraintRoundTrip, EmptyListLeavesTheNextObjectInPlace) {
    const std::string sample = readFile(kExamples + "/constraints.gmf");
    const std::string prefix = sample.substr(0, sample.find("*OBJECT_LIST\n"));
    const std::size_t hingeAt = sample.find("\t\t\t*GMID_HAVOK_HINGE_CONSTRAINT\n");
    const std::string hingeBlock = sample.substr(hingeAt, sample.find("\t\t\t*GMID_HAVOK_WHEEL") - hingeAt);
    auto list = [](const std::string& count, const std::string& entries) {
        return "\t\t*GMID_HAVOK_CONSTRAINT_LIST\n\t\t{\n\t\t\t*COUNT\t" + count + "\n" + entries + "\t\t}\n";
    };
    auto model = [&](const std::string& firstList) {
        auto solverBlock = [](const std::string& name, const std::string& body) {
            return "\t*GMID_HAVOK_CONSTRAINTSOLVER\n\t{\n\t\t*NODE_NAME\t" + name +
                   "\n\t\t*THRESHOLD\t0.500000\n\t\t*RB_COLLECTION_NAME\tBodies\n" + body + "\t}\n";
        };
        return prefix + "*OBJECT_LIST\n{\n\t*OBJECT_COUNT\t2\n" + solverBlock("Empty", firstList) +
               solverBlock("Next", list("1", hingeBlock)) + "}";
    };
    auto withoutList = compileText(model(""));
    ASSERT_EQ(withoutList.status, 0);
    for (const char* count : {"0", "-1"}) {
        auto compiled = compileText(model(list(count, "")));
        ASSERT_EQ(compiled.status, 0) << count;
        EXPECT_EQ(hex(compiled.binary), hex(withoutList.binary)) << count;
        auto decompiled = decompileBytes(compiled.binary);
        ASSERT_EQ(decompiled.status, 0) << decompiled.console;
        EXPECT_EQ(decompiled.text, model("")) << count;
    }
}

}  // namespace
