// What ardune says beside the text: that the text will not compile back (a binary of a layout or
// with strings the text form cannot hold), and how many floats six decimals changed. Neither
// changes the text, the console lines or the status.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "ardune/decompiler.h"
#include "fuzz/roundtrip_check.h"
#include "tests/support/bytes.h"
#include "tests/support/run.h"

namespace {

using namespace testing_support;

struct Decompiled {
    int status = -1;
    std::string text;
    ardune::TextNotes notes;
};

Decompiled decompileWithNotes(std::string_view binary, bool exactFloats = false) {
    Decompiled d;
    ardune::TextWriter out([&](std::string_view s) { d.text.append(s); });
    ardune::TextWriter console([](std::string_view) {});
    out.setExactFloats(exactFloats);
    ScriptedUi ui;
    d.status = ardune::decompileModel(binary, out, console, ui, true, {}, nullptr, nullptr, &d.notes);
    out.flush();
    return d;
}

std::string example(const char* name) {
    return readFile(std::string(GMF_EXAMPLES_DIR) + "/" + name);
}

std::string compiled(std::string_view text) {
    CompileRun run = compileText(text);
    EXPECT_EQ(run.status, 0) << run.console;
    return run.binary;
}

// The text with its first `from` replaced by `to`.
std::string edited(std::string text, std::string_view from, std::string_view to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The binary with its string field "QQQ" holding value instead. The reader takes no chunk's
// size on trust, so the sizes may stay as they were.
std::string withString(std::string binary, std::string_view value) {
    return edited(std::move(binary), Bytes().str("QQQ").data, Bytes().str(value).data);
}

// The minimal model's binary with objects in place of its empty object list.
std::string withObjects(std::int32_t count, const Bytes& objects) {
    std::string binary = compiled(kMinimalText);
    binary.resize(binary.size() - 4);  // the object count, last
    return binary + Bytes().i32(count).append(objects).data;
}

// A compiled model from the first chunk of a kind (a top-level one) to the end.
std::string fromChunk(const std::string& binary, const gmf::ChunkKind& kind) {
    const std::size_t at = binary.find(Bytes().u32(kind.type).u32(kind.version).data);
    EXPECT_NE(at, std::string::npos) << kind.keyword;
    return binary.substr(at);
}

// A constraint solver of count constraints, with a list of listCount point-to-point
// constraints (or no list).
Bytes solverWithCounts(std::int32_t count, std::optional<std::int32_t> listCount) {
    Bytes b = Bytes()
                  .header(gmf::ChunkType::GMID_HAVOK_CONSTRAINTSOLVER, 0)
                  .opt("S")
                  .f32(0.5f)
                  .opt(std::nullopt)
                  .i32(count);
    if (!listCount) return b;
    b.header(gmf::ChunkType::GMID_HAVOK_CONSTRAINT_LIST, 0).i32(*listCount);
    for (std::int32_t i = 0; i < *listCount; ++i) {
        Bytes tm = Bytes().chunk(gmf::ChunkType::NODE_TM, Bytes().opt("P").zeros(48));
        b.header(gmf::ChunkType::GMID_HAVOK_POINTTOPOINT, 0).opt("P").append(tm).str("A").str("B").zeros(24);
    }
    return b;
}

TEST(TextNotes, EveryLayoutTheTextCannotHoldIsToldWithItsReason) {
    const std::string physics = example("physics.gmf");
    const std::string lights = example("lights.gmf");
    const std::string geometry = compiled(example("geometry.gmf"));
    const std::string minimal = compiled(kMinimalText);
    // A solver of one constraint of a kind the format does not know, skipped by its size.
    const Bytes solver = Bytes()
                             .header(gmf::ChunkType::GMID_HAVOK_CONSTRAINTSOLVER, 0)
                             .opt("S")
                             .f32(0.5f)
                             .opt(std::nullopt)
                             .i32(1)
                             .u32(gmf::ChunkType::GMID_HAVOK_CONSTRAINT_LIST.type)
                             .u32(gmf::ChunkType::GMID_HAVOK_CONSTRAINT_LIST.version)
                             .u32(0)
                             .i32(1)
                             .u32(99)
                             .u32(1)
                             .u32(4)
                             .u32(0);
    const struct {
        const char* what;
        std::string binary;
        const char* reason;
    } cases[] = {
        {"a second object list", geometry + fromChunk(geometry, gmf::ChunkType::OBJECT_LIST),
         "the file has a second OBJECT_LIST chunk, and the text form holds one"},
        {"an 8-byte file", binaryFile().u8(0).data,
         "the file has no MODEL_TYPE chunk, and the text form must hold one"},
        {"no scene",
         binaryFile().append(modelTypeChunk()).data + fromChunk(minimal, gmf::ChunkType::MATERIAL_LIST),
         "the file has no SCENE chunk before its MATERIAL_LIST chunk, and the text form must hold one there"},
        {"an object list that counts more objects than it holds", withObjects(2, Bytes().zeros(8)),
         "the file's OBJECT_LIST counts 2 objects and holds 0"},
        {"a name with a line end", withString(compiled(edited(physics, "Warehouse", "QQQ")), "Ware\nhouse"),
         "a GMID_HAVOK_RBCOLLECTION's *NODE_NAME holds a line end"},
        {"a name beginning with a blank", withString(compiled(edited(lights, "Lamp01", "QQQ")), " Lamp01"),
         "a LIGHT's *NODE_NAME begins with a blank"},
        {"a bitmap ending in a carriage return",
         withString(compiled(edited(example("materials.gmf"), "textures\\grille.tga", "QQQ")),
                    "grille.tga\r"),
         "a TEXTURE's *BITMAP ends in a carriage return"},
        {"a proxy name that begins with (null)",
         withString(compiled(edited(physics, "Crate01_proxy", "QQQ")), "(null)_proxy"),
         "a GMID_HAVOK_RIGIDBODY's *GEOMETRY_PROXY_NAME begins with (null), which the text reads as no name"},
        {"a disabled pair's name with a blank",
         withString(compiled(edited(physics, "{ Barrel", "{ QQQ")), "Bar rel"),
         "a name in a GMID_HAVOK_DIS_COLLISION_PAIRS is empty or holds a blank"},
        {"user data with a closing brace",
         withString(
             compiled(edited(lights, "weapon = rifle\nflash = muzzle_flash01\n\toffset 0.5 0 0", "QQQ")),
             "a}b"),
         "a GMID_ATTACHMENTPT's USER DATA holds a closing brace"},
        {"user data with a CR LF line end",
         withString(
             compiled(edited(lights, "weapon = rifle\nflash = muzzle_flash01\n\toffset 0.5 0 0", "QQQ")),
             "a\r\nb"),
         "a GMID_ATTACHMENTPT's USER DATA holds a carriage return before a line end"},
        {"a solver whose count is not its list's", withObjects(1, solverWithCounts(2, 1)),
         "a GMID_HAVOK_CONSTRAINTSOLVER's count is 2 and its list's is 1, and the text holds only a list's "
         "count above 0"},
        {"a solver with an empty list", withObjects(1, solverWithCounts(1, 0)),
         "a GMID_HAVOK_CONSTRAINTSOLVER's count is 1 and its list's is 0, and the text holds only a list's "
         "count above 0"},
        {"a solver with a negative count", withObjects(1, solverWithCounts(-1, std::nullopt)),
         "a GMID_HAVOK_CONSTRAINTSOLVER's count is -1 and it has no list, and the text holds only a list's "
         "count "
         "above 0"},
        {"a constraint of no known kind", withObjects(1, solver),
         "a GMID_HAVOK_CONSTRAINT_LIST holds a constraint of no known kind, which the text leaves out but "
         "counts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Decompiled d = decompileWithNotes(c.binary);
        ASSERT_EQ(d.status, 0);
        EXPECT_EQ(d.notes.notCompilable, c.reason);
        // The text is the one of a conversion without the notes.
        EXPECT_EQ(d.text, decompileBytes(c.binary).text);
        // And the flag is called for: tried anyway, the round trip does not hold.
        for (bool exact : {false, true})
            EXPECT_NE(fuzzing::checkRoundTrip(c.binary, exact, true).fault, "") << "exact floats " << exact;
    }
}

TEST(TextNotes, ModelsWhoseTextCompilesBackAreNotFlagged) {
    std::vector<std::string> binaries = {compiled(kMinimalText)};
    for (const char* name :
         {"geometry.gmf", "materials.gmf", "lights.gmf", "physics.gmf", "constraints.gmf", "pivot.gmf"})
        binaries.push_back(compiled(example(name)));
    for (const std::string& binary : binaries) {
        for (bool exact : {false, true}) {
            const fuzzing::RoundTrip r = fuzzing::checkRoundTrip(binary, exact);
            EXPECT_TRUE(r.decompiled);
            EXPECT_EQ(r.flagged, "");
            EXPECT_EQ(r.fault, "");
        }
    }
}

// The floats whose "%f" text reads back as another float, as glibc prints and reads them.
std::uint64_t changedBySixDecimals(const std::vector<float>& values) {
    std::uint64_t n = 0;
    for (float v : values) {
        char text[64];
        std::snprintf(text, sizeof text, "%f", static_cast<double>(v));
        if (!std::isnan(v) && std::strtof(text, nullptr) != v) ++n;
    }
    return n;
}

// One geometry object with vertices of the values given (three a vertex) and no faces.
std::string meshWithVertices(const std::vector<float>& values) {
    Bytes mesh;
    const auto vertices = static_cast<std::int32_t>(values.size() / 3);
    mesh.i32(0).i32(vertices).i32(0).i32(0).i32(0).i32(0);
    for (float v : values) mesh.f32(v);
    mesh.i32(0);  // no mapping channels
    mesh.i32(0);  // backface culling
    Bytes tm = Bytes().chunk(gmf::ChunkType::NODE_TM, Bytes().opt("M").zeros(48));
    Bytes object = Bytes().chunk(gmf::ChunkType::GEOMOBJECT, Bytes().opt("M").u32(0).u8(0).append(tm).append(
                                                                 Bytes().chunk(gmf::ChunkType::MESH, mesh)));
    return withObjects(1, object);
}

TEST(TextNotes, FloatsThatSixDecimalsChangeAreCounted) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const struct {
        std::vector<float> values;
        std::uint64_t rounded;
    } cases[] = {
        // Six decimals read back as these floats.
        {{0.1f, 0.5f, -2.75f}, 0},
        {{0, -0.0f, 1e6f}, 0},
        {{16777216.0f, 3e12f, 1e30f}, 0},
        {{inf, -inf, nan}, 0},  // a NaN's payload is kept by no form of the text
        // And these they change.
        {{0.1234567f, 1e-7f, 1.0f / 3}, 3},
        {{2.5e-7f, 0.1f, 0.1f + 1e-8f}, 2},
        {{std::nextafter(1.0f, 2.0f), 0, 0}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.values));
        const std::string binary = meshWithVertices(c.values);
        ASSERT_EQ(changedBySixDecimals(c.values), c.rounded);
        const Decompiled d = decompileWithNotes(binary);
        ASSERT_EQ(d.status, 0);
        EXPECT_EQ(d.notes.roundedFloats, c.rounded);
        EXPECT_EQ(decompileWithNotes(binary, true).notes.roundedFloats, 0u);
    }
}

TEST(TextNotes, TheCountOfAListFormattedInPartsIsTheWholeList) {
    // Floats of every exponent (their bits at random), and small ones of a few decimals, some of
    // which six decimals keep.
    std::vector<float> values;
    std::uint64_t state = 12345;
    for (int i = 0; i < 3 * 120000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const auto bits = static_cast<std::uint32_t>(state >> 32);
        const float random = std::bit_cast<float>(bits);
        values.push_back(i % 2 == 0 && std::isfinite(random) ? random : static_cast<float>(i % 4000) / 7000);
    }
    const std::uint64_t expected = changedBySixDecimals(values);
    ASSERT_GT(expected, 0u);
    ASSERT_LT(expected, values.size());
    const std::string binary = meshWithVertices(values);
    for (int run = 0; run < 2; ++run) EXPECT_EQ(decompileWithNotes(binary).notes.roundedFloats, expected);
}

TEST(TextNotes, EachNoteIsOneLineOnStandardErrorAndChangesNothingElse) {
    TempDir dir;
    const std::string flagged = binaryFile().u8(0).data;  // 8 bytes: no model type
    const std::string rounded = meshWithVertices({0.1234567f, 1e-7f, 0.5f});
    writeFile(dir.path("flagged.gmf"), flagged);
    writeFile(dir.path("rounded.gmf"), rounded);
    const std::string kArdune = GMF_ARDUNE_EXE;
    const struct {
        const char* input;
        std::vector<std::string> options;
        std::string err;
    } cases[] = {
        {"flagged.gmf",
         {},
         "ardune: warning: the file ends early, at byte 8: its last 1 byte begins no chunk\n"
         "ardune: warning: this text will not compile back into the same model: the file has "
         "no MODEL_TYPE chunk, and the text form must hold one\n"},
        {"rounded.gmf", {}, "ardune: 2 floats were rounded to six decimals; --exact-floats keeps them\n"},
        {"rounded.gmf", {"--exact-floats"}, ""},
        {"flagged.gmf", {"--quiet"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input + testing::PrintToString(c.options));
        std::vector<std::string> args = c.options;
        args.push_back(dir.path(c.input));
        args.push_back("-");
        ProcessResult r = runProcess(kArdune, args);
        EXPECT_EQ(r.status, 0);
        // The text on standard output is the in-process conversion's; standard error has the
        // success box's line, then the note.
        const bool exact = !c.options.empty() && c.options[0] == "--exact-floats";
        EXPECT_EQ(r.out, decompileBytes(readFile(dir.path(c.input)), exact).text);
        // Standard error also has the console lines (the text is on standard output) and the
        // success box's line: the notes are the lines of ardune's own, last.
        const std::size_t notes = r.err.find("ardune: ");
        EXPECT_EQ(notes == std::string::npos ? "" : r.err.substr(notes), c.err) << r.err;
    }
    // A batch: the note with the file's name before its result line, which stays "ok".
    ProcessResult batch = runProcess(kArdune, {"-o", dir.path("out"), dir.path("rounded.gmf")});
    EXPECT_EQ(batch.status, 0) << batch.err;
    EXPECT_NE(batch.out.find(dir.path("rounded.gmf") + ": ok\n"), std::string::npos) << batch.out;
    EXPECT_NE(batch.err.find("ardune: " + dir.path("rounded.gmf") +
                             ": 2 floats were rounded to six decimals; --exact-floats keeps them\n"),
              std::string::npos)
        << batch.err;
}

}  // namespace
