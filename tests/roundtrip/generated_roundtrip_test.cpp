// Whole models through both programs: generated binaries (binary to text to binary to text) and
// the samples in examples/ (text to binary to text).
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/model_generator.h"
#include "tests/support/run.h"

namespace {

using namespace testing_support;

// Where two byte strings part, with the bytes around it.
std::string byteDifference(std::string_view got, std::string_view want) {
    std::size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    std::size_t from = i < 16 ? 0 : i - 16;
    auto window = [&](std::string_view s) { return hex(s.substr(from < s.size() ? from : s.size(), 40)); };
    return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size()) +
           ", first difference at " + std::to_string(i) + "\n  got  (from " + std::to_string(from) +
           "): " + window(got) + "\n  want (from " + std::to_string(from) + "): " + window(want);
}

// Where two texts part, by line.
std::string lineDifference(std::string_view got, std::string_view want) {
    std::size_t i = 0, line = 1, start = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) {
        if (got[i] == '\n') {
            ++line;
            start = i + 1;
        }
        ++i;
    }
    auto lineOf = [&](std::string_view s) {
        std::size_t end = s.find('\n', start);
        return std::string(
            s.substr(start < s.size() ? start : s.size(), end == std::string_view::npos ? end : end - start));
    };
    return "line " + std::to_string(line) + "\n  got:  \"" + lineOf(got) + "\"\n  want: \"" + lineOf(want) +
           "\"";
}

// The warnings of a compilation about the way the text is written: those about what the model
// holds are left out. The generator makes names that end in blanks, corners and material ids past
// their lists, material references past the materials, parents that name no object and node
// transforms named otherwise than their objects; ardune writes them as stored and belmire keeps
// them, but they are what a person who edits the text rarely means.
std::string warningsOfTheText(const std::vector<std::string>& warnings) {
    constexpr std::string_view kOfTheModel[] = {": warning: blanks at the end of the value of",
                                                ": warning: corner ",
                                                ": warning: *MATERIAL_REF ",
                                                ": warning: *MESH_MTLID ",
                                                ": warning: *NODE_PARENT ",
                                                ": warning: the *NODE_NAME of *NODE_TM ",
                                                ": note: "};
    std::string kept;
    for (const std::string& w : warnings)
        if (std::none_of(std::begin(kOfTheModel), std::end(kOfTheModel),
                         [&](std::string_view m) { return w.find(m) != std::string::npos; }))
            kept += w;
    return kept;
}

// One generated model through both programs. Decompile, compile answering No to any question
// (there must be none, nor a warning: ardune's text is what belmire reads), decompile again:
// the compiled binary is the model as the format's rules normalise it, the second text is the
// first, and compiling that gives the same binary. exactFloats: ardune writes the floats that
// read back exactly, and the compiled binary holds every float of the model as it was. Returns
// false after the first failure.
bool roundTrip(std::uint64_t seed, const gen::GeneratorOptions& options, bool exactFloats = false) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    gen::Model model = gen::generateModel(seed, options);
    std::string generated = gen::writeModel(model);
    std::string expected = gen::writeModel(gen::normaliseModel(model, exactFloats));
    gen::Expectations e = gen::expectationsOf(model);

    DecompileRun first = decompileBytes(generated, exactFloats);
    if (first.status != 0) {
        ADD_FAILURE() << "the generated model does not decompile:\n" << first.console;
        return false;
    }
    CompileRun compiled = compileText(first.text);
    if (!compiled.ui.questions().empty()) {
        ADD_FAILURE() << "ardune's text raises a question: " << compiled.ui.questions()[0].text;
        return false;
    }
    if (const std::string warned = warningsOfTheText(compiled.warningList); !warned.empty()) {
        ADD_FAILURE() << "ardune's text raises a warning:\n" << warned;
        return false;
    }
    if (compiled.status != 0) {
        std::string boxes;
        for (const UiEvent& m : compiled.ui.messages()) boxes += m.caption + ": " + m.text + "\n";
        ADD_FAILURE() << "ardune's text does not compile:\n" << boxes << compiled.console;
        return false;
    }
    if (compiled.binary != expected) {
        ADD_FAILURE() << "compiled binary differs from the normalised model: "
                      << byteDifference(compiled.binary, expected);
        return false;
    }
    DecompileRun second = decompileBytes(compiled.binary, exactFloats);
    if (second.status != 0) {
        ADD_FAILURE() << "the compiled binary does not decompile:\n" << second.console;
        return false;
    }
    if (e.textStable && second.text != first.text) {
        ADD_FAILURE() << "second text differs from the first at " << lineDifference(second.text, first.text);
        return false;
    }
    CompileRun again = compileText(second.text);
    if (again.status != 0 || again.binary != compiled.binary) {
        ADD_FAILURE() << "second binary differs from the first: "
                      << byteDifference(again.binary, compiled.binary);
        return false;
    }
    if (!e.textStable) {
        DecompileRun third = decompileBytes(again.binary, exactFloats);
        if (third.text != second.text) {
            ADD_FAILURE() << "text not settled after one compilation: "
                          << lineDifference(third.text, second.text);
            return false;
        }
    }
    return true;
}

// Runs the seeds and stops after a few failing ones, so that one fault does not flood the log.
void roundTrips(std::uint64_t firstSeed, int seeds, const gen::GeneratorOptions& options,
                bool exactFloats = false) {
    int failures = 0;
    for (int i = 0; i < seeds && failures < 3; ++i)
        if (!roundTrip(firstSeed + static_cast<std::uint64_t>(i), options, exactFloats)) ++failures;
}

// What a run of seeds covers: each chunk kind and the optional parts.
struct Coverage {
    int textures = 0, subMaterials = 0, geometry = 0, parents = 0, textureVertices = 0, colourVertices = 0,
        channels = 0, lights = 0, attachmentPoints = 0, simObjects = 0, collections = 0, bodyLists = 0,
        bodies = 0, pairs = 0, pairsFirst = 0, emptyCollections = 0, solvers = 0, hinges = 0, wheels = 0,
        pointToPoints = 0, dashpots = 0, absentNames = 0, zeroRuns = 0;

    void add(const gen::MaterialList& list) {
        for (const gen::Material& m : list.materials) {
            if (m.textureSlot > 0) textures += static_cast<int>(m.textures->textures.size());
            if (m.subSlot > 0) {
                ++subMaterials;
                add(m.subMaterials[0]);
            }
        }
    }
    void add(const gen::NodeTM& tm) {
        if (!tm.name) ++absentNames;
        if (tm.leadingZeros) ++zeroRuns;
    }
    void add(const gen::Model& model) {
        add(model.materials);
        for (const gen::Object& o : model.objects.objects) {
            if (const auto* g = std::get_if<gen::GeomObject>(&o)) {
                ++geometry;
                add(g->tm);
                if (g->parent) ++parents;
                if (g->mesh.t > 0) ++textureVertices;
                if (g->mesh.k > 0) ++colourVertices;
                if (g->mesh.channelFlag != 0) channels += static_cast<int>(g->mesh.channels.size());
            } else if (const auto* l = std::get_if<gen::Light>(&o)) {
                ++lights;
                add(l->tm);
            } else if (const auto* a = std::get_if<gen::AttachmentPt>(&o)) {
                ++attachmentPoints;
                add(a->tm);
            } else if (std::holds_alternative<gen::SimObject>(o)) {
                ++simObjects;
            } else if (const auto* c = std::get_if<gen::RBCollection>(&o)) {
                ++collections;
                if (c->children.empty()) ++emptyCollections;
                if (!c->children.empty() && std::holds_alternative<gen::DisabledPairs>(c->children[0]))
                    ++pairsFirst;
                for (const auto& child : c->children) {
                    if (const auto* list = std::get_if<gen::RigidBodyList>(&child)) {
                        ++bodyLists;
                        bodies += static_cast<int>(list->bodies.size());
                    } else {
                        ++pairs;
                    }
                }
            } else if (const auto* a = std::get_if<gen::AngularDashpot>(&o)) {
                ++dashpots;
                add(a->tm);
            } else if (const auto* s = std::get_if<gen::ConstraintSolver>(&o)) {
                ++solvers;
                if (s->constraintCount > 0)
                    for (const gen::Constraint& k : s->list->entries) {
                        if (std::holds_alternative<gen::Hinge>(k)) ++hinges;
                        if (std::holds_alternative<gen::Wheel>(k)) ++wheels;
                        if (std::holds_alternative<gen::PointToPoint>(k)) ++pointToPoints;
                    }
            }
        }
    }
};

constexpr int kSeeds = 300;

TEST(GeneratedRoundTrip, ModelsOfEveryKindComeBackThroughBothPrograms) {
    roundTrips(1, kSeeds, {});
}

TEST(GeneratedRoundTrip, TheSeedsCoverEveryKindAndOptionalPart) {
    Coverage c;
    for (int seed = 1; seed <= kSeeds; ++seed) c.add(gen::generateModel(static_cast<std::uint64_t>(seed)));
    for (int n : {c.textures,         c.subMaterials,   c.geometry,    c.parents,
                  c.textureVertices,  c.colourVertices, c.channels,    c.lights,
                  c.attachmentPoints, c.simObjects,     c.collections, c.bodyLists,
                  c.bodies,           c.pairs,          c.pairsFirst,  c.emptyCollections,
                  c.solvers,          c.hinges,         c.wheels,      c.pointToPoints,
                  c.dashpots,         c.absentNames,    c.zeroRuns})
        EXPECT_GT(n, 5);
}

TEST(GeneratedRoundTrip, LargerModelsComeBack) {
    gen::GeneratorOptions options;
    options.objects = {10, 24};
    options.vertices = {50, 400};
    options.faces = {50, 400};
    options.textureVertices = {0, 200};
    options.colourVertices = {0, 200};
    options.channels = {0, 4};
    options.materials = {2, 6};
    options.maxStringLength = 40;
    roundTrips(10'001, 12, options);
}

// Light types other than 0 and lists of no entries behind a positive slot or solver count: the
// text settles after one compilation, to the normalised model.
TEST(GeneratedRoundTrip, FormsWhoseTextTheCompilerChangesSettleAfterOneCompilation) {
    gen::GeneratorOptions options;
    options.textChanging = true;
    roundTrips(20'001, 100, options);
}

// With exact floats, every float of every kind comes back bit for bit, whatever its bits (NaNs
// as the quiet NaN of their sign): only what the text form itself drops differs from the
// generated binary, as normaliseModel says.
TEST(GeneratedRoundTrip, ExactFloatsComeBackBitForBit) {
    gen::GeneratorOptions options;
    options.anyFloatBits = true;
    roundTrips(40'001, kSeeds, options, true);
    options.textChanging = true;
    roundTrips(41'001, 50, options, true);
    // Without the junk the format drops, and with names everywhere, nothing at all is lost.
    gen::GeneratorOptions plain;
    plain.anyFloatBits = true;
    plain.junk = plain.outOfTableCodes = plain.negativeCounts = false;
    int identical = 0;
    for (std::uint64_t seed = 42'001; seed < 42'101; ++seed) {
        gen::Model model = gen::generateModel(seed, plain);
        const std::string generated = gen::writeModel(model);
        if (gen::writeModel(gen::normaliseModel(model, true)) != generated) continue;
        ++identical;
        SCOPED_TRACE("seed " + std::to_string(seed));
        CompileRun run = compileText(decompileBytes(generated, true).text);
        ASSERT_EQ(run.status, 0);
        EXPECT_TRUE(run.binary == generated) << byteDifference(run.binary, generated);
    }
    EXPECT_GT(identical, 10);
}

// The lists of a large mesh are written and read in parts on several threads; with floats of
// any bits they come back the same.
TEST(GeneratedRoundTrip, ExactFloatsComeBackThroughTheListsInParts) {
    gen::GeneratorOptions options;
    options.anyFloatBits = true;
    options.objects = {1, 1};
    options.lights = options.attachmentPoints = options.simObjects = options.rbCollections =
        options.constraintSolvers = options.angularDashpots = false;
    options.vertices = options.faces = options.textureVertices = options.colourVertices = {70'000, 70'000};
    options.channels = {1, 1};
    options.texturedPercent = options.colouredPercent = 100;
    options.negativeCounts = false;
    roundTrips(43'001, 1, options, true);
}

TEST(ModelGenerator, ASeedGivesOneModelAndSeedsDiffer) {
    EXPECT_EQ(gen::writeModel(gen::generateModel(7)), gen::writeModel(gen::generateModel(7)));
    EXPECT_NE(gen::writeModel(gen::generateModel(7)), gen::writeModel(gen::generateModel(8)));
    // Normalising is what belmire does once; a second time changes nothing.
    for (std::uint64_t seed = 1; seed <= 50; ++seed) {
        gen::Model once = gen::normaliseModel(gen::generateModel(seed));
        EXPECT_EQ(gen::writeModel(gen::normaliseModel(once)), gen::writeModel(once)) << "seed " << seed;
    }
}

TEST(ModelGenerator, SixDecimalsIsWhatTheTextKeeps) {
    EXPECT_EQ(gen::sixDecimals(0.5f), 0.5f);
    EXPECT_EQ(gen::sixDecimals(0.1f), 0.1f);
    EXPECT_EQ(gen::sixDecimals(1e-7f), 0.0f);
    EXPECT_EQ(gen::sixDecimals(0.0078125f), 0.007812f);  // 2^-7 has seven decimals, rounded to even
    EXPECT_EQ(gen::sixDecimals(3e38f), 3e38f);
}

// A sample as ardune writes it back. The samples may use the forms that only belmire reads: a
// mapping channel's face count as "*MESH_NUMTVFACES", the deprecated pivot constraint (a wheel
// whose five value lines are one "*UNKNOWN" line), and line ends after the object list's brace.
std::string ardunesForm(std::string_view sample) {
    std::string out;
    std::size_t at = 0;
    while (at < sample.size()) {
        std::size_t end = sample.find('\n', at);
        std::string line(
            sample.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        at = end == std::string_view::npos ? sample.size() : end + 1;
        std::size_t word = line.find_first_not_of('\t');
        std::string indent = line.substr(0, word == std::string::npos ? line.size() : word);
        std::string_view rest = std::string_view(line).substr(indent.size());
        if (rest.rfind("*MESH_NUMTVFACES", 0) == 0) {
            line = indent + "*MESH_NUMTFACES" + std::string(rest.substr(16));
        } else if (rest == "*GMID_HAVOK_PIVOT_CONSTRAINT") {
            line = indent + "*GMID_HAVOK_WHEEL_CONSTRAINT";
        } else if (rest.rfind("*UNKNOWN ", 0) == 0) {
            std::vector<std::string> v;
            std::string_view values = rest.substr(9);
            for (std::size_t from = 0; from <= values.size();) {
                std::size_t tab = values.find('\t', from);
                if (tab == std::string_view::npos) tab = values.size();
                v.emplace_back(values.substr(from, tab - from));
                from = tab + 1;
            }
            if (v.size() == 8)
                line = indent + "*SUSPENSION_AXIS " + v[0] + "\t" + v[1] + "\t" + v[2] + "\n" + indent +
                       "*SUSPENSION_LIMITS " + v[3] + "\t" + v[4] + "\n" + indent + "*SUSPENSION_FRICTION " +
                       v[5] + "\n" + indent + "*ANGULAR_SPEED " + v[6] + "\n" + indent + "*GAIN " + v[7];
        }
        out += line;
        if (end != std::string_view::npos) out += '\n';
    }
    // Nothing after the object list's closing brace is read, and ardune writes no line end there.
    std::size_t last = out.find_last_not_of(" \t\r\n");
    if (last != std::string::npos) out.erase(last + 1);
    return out;
}

std::size_t occurrences(std::string_view text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The samples compile without a question and decompile to the same text, in ardune's form.
TEST(ExampleRoundTrip, EverySampleComesBackAsTheSameText) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(GMF_EXAMPLES_DIR))
        if (entry.path().extension() == ".gmf") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        std::string text = readFile(path.string());
        CompileRun compiled = compileText(text);
        ASSERT_EQ(compiled.status, 0) << (compiled.ui.events.empty() ? "" : compiled.ui.events[0].text);
        EXPECT_TRUE(compiled.ui.questions().empty()) << compiled.ui.questions()[0].text;
        std::size_t deprecations = 0;
        for (const UiEvent& m : compiled.ui.messages()) deprecations += m.caption == "Deprecation error";
        EXPECT_EQ(deprecations, occurrences(text, "*GMID_HAVOK_PIVOT_CONSTRAINT"));
        DecompileRun back = decompileBytes(compiled.binary);
        ASSERT_EQ(back.status, 0) << back.console;
        std::string want = ardunesForm(text);
        EXPECT_TRUE(back.text == want) << lineDifference(back.text, want);
    }
}

}  // namespace
