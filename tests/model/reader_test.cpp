// The model read whole (--info, --gltf) fails where the text conversion, which follows the same
// reader's walk, fails, with the same console line and box: every sample and generated model cut
// at every byte and with bytes patched, through both. The text of a cut conversion is the whole
// text as far as the input went. The lists are views of the input, entry for entry.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ardune/views.h"
#include "model/model.h"
#include "tests/support/model_generator.h"
#include "tests/support/run.h"

namespace {

using namespace testing_support;

struct Sample {
    std::string name;
    std::string data;
};

std::vector<Sample> samples() {
    std::vector<Sample> out;
    for (const auto& entry : std::filesystem::directory_iterator(GMF_EXAMPLES_DIR)) {
        if (entry.path().extension() != ".gmf") continue;
        CompileRun run = compileText(readFile(entry.path().string()));
        EXPECT_EQ(run.status, 0) << entry.path();
        out.push_back({entry.path().filename().string(), run.binary});
    }
    gen::GeneratorOptions options;
    for (std::uint64_t seed : {21u, 22u, 23u, 24u, 25u})
        out.push_back(
            {"generated " + std::to_string(seed), gen::writeModel(gen::generateModel(seed, options))});
    return out;
}

struct ViewRun {
    int status;
    std::string console;
    std::vector<UiEvent> boxes;
};

ViewRun infoRun(std::string_view input) {
    ViewRun run;
    ScriptedUi ui;
    std::string summary;
    {
        ardune::TextWriter console([&](std::string_view s) { run.console.append(s); });
        run.status = ardune::summarizeModel(input, false, summary, console, ui);
    }
    run.boxes = ui.messages();
    if (run.status != 0) {
        EXPECT_TRUE(summary.empty());
    }
    return run;
}

// The text conversion's console ends with the reader's error lines (before them stand its
// progress lines); the boxes are the same but for the success box, which --info does not show.
void expectSameOutcome(std::string_view input, const std::string& where) {
    DecompileRun text = decompileBytes(input);
    ViewRun view = infoRun(input);
    ASSERT_EQ(view.status, text.status) << where;
    if (text.status == 0) {
        EXPECT_TRUE(view.console.empty()) << where;
        return;
    }
    ASSERT_FALSE(view.console.empty()) << where;
    EXPECT_TRUE(text.console.ends_with(view.console))
        << where << "\ntext: " << text.console << "\nview: " << view.console;
    EXPECT_EQ(view.boxes, text.ui.messages()) << where;
}

TEST(ModelReader, FailsWhereTheTextConversionFailsAtEveryCut) {
    for (const Sample& s : samples()) {
        for (std::size_t n = 0; n <= s.data.size(); ++n)
            expectSameOutcome(std::string_view(s.data).substr(0, n), s.name + " cut at " + std::to_string(n));
    }
}

// A rigid-body collection ends at the first chunk of another kind, so a cut after one closes it;
// every other cut leaves the text as far as the input went: the mesh's lists as far as their
// whole entries, the other parts whole or not at all.
TEST(ModelReader, TextOfACutConversionIsTheWholeTextAsFarAsTheInputWent) {
    std::vector<Sample> cut;
    for (Sample& s : samples())
        if (decompileBytes(s.data).text.find("*GMID_HAVOK_RBCOLLECTION") == std::string::npos)
            cut.push_back(std::move(s));
    gen::GeneratorOptions options;
    options.rbCollections = false;
    for (std::uint64_t seed : {31u, 32u, 33u})
        cut.push_back(
            {"generated " + std::to_string(seed), gen::writeModel(gen::generateModel(seed, options))});
    for (const Sample& s : cut) {
        const DecompileRun whole = decompileBytes(s.data);
        ASSERT_EQ(whole.status, 0) << s.name;
        for (std::size_t n = 0; n < s.data.size(); ++n) {
            const DecompileRun run = decompileBytes(std::string_view(s.data).substr(0, n));
            EXPECT_TRUE(whole.text.starts_with(run.text)) << s.name << " cut at " << n << "\n" << run.text;
        }
    }
}

TEST(ModelReader, FailsWhereTheTextConversionFailsWithEveryWordPatched) {
    // Each aligned word set to values that make counts huge or negative, kinds unknown, strings long.
    const std::uint32_t patches[] = {0xFFFFFFFFu, 0x7FFFFFFFu, 0x00010000u, 0u};
    for (const Sample& s : samples()) {
        for (std::size_t at = 3; at + 4 <= s.data.size(); at += 4) {
            for (std::uint32_t p : patches) {
                std::string patched = s.data;
                for (int k = 0; k < 4; ++k)
                    patched[at + static_cast<std::size_t>(k)] = static_cast<char>(p >> (8 * k));
                expectSameOutcome(patched,
                                  s.name + " word at " + std::to_string(at) + " = " + std::to_string(p));
            }
        }
    }
}

TEST(ModelReader, FailsAsTheTextConversionOnInputsThatAreNotModels) {
    for (std::string_view input :
         {std::string_view(""), std::string_view("GM"), std::string_view("GMA\n"), std::string_view("GMI"),
          std::string_view("GMI\3\0\0\0garbage-garbage", 19)})
        expectSameOutcome(input, "input of " + std::to_string(input.size()) + " bytes");
}

TEST(ModelReader, MeshListsAreViewsOfTheInputEntryForEntry) {
    gen::GeneratorOptions options;
    options.objects = {1, 1};
    options.lights = options.attachmentPoints = options.simObjects = options.rbCollections =
        options.constraintSolvers = options.angularDashpots = false;
    options.faces = {3, 3};
    options.vertices = {5, 5};
    const gen::Model g = gen::generateModel(7, options);
    const std::string bytes = gen::writeModel(g);
    const model::Model m = model::readModel(bytes);
    ASSERT_EQ(m.objects.size(), 1u);
    const auto& geom = std::get<model::GeomObject>(m.objects[0]);
    const auto& source = std::get<gen::GeomObject>(g.objects.objects[0]);
    ASSERT_EQ(geom.mesh.vertices.size() * 3, source.mesh.verts.size());
    for (std::size_t i = 0; i < source.mesh.verts.size(); ++i) {
        const float v = geom.mesh.vertices.floatAt(i / 3, i % 3);
        EXPECT_EQ(std::memcmp(&v, &source.mesh.verts[i], sizeof v), 0) << i;
    }
    ASSERT_EQ(geom.mesh.faces.size(), source.mesh.faces.size());
    ASSERT_EQ(geom.mesh.normals.size() * 12, source.mesh.normals.size());
    for (std::size_t i = 0; i < source.mesh.normals.size(); ++i) {
        const float v = geom.mesh.normals.floatAt(i / 12, i % 12);
        EXPECT_EQ(std::memcmp(&v, &source.mesh.normals[i], sizeof v), 0) << i;
    }
    const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
    EXPECT_GE(geom.mesh.faces.data, begin);
    EXPECT_LE(geom.mesh.faces.data + 16 * geom.mesh.faces.size(), begin + bytes.size());
}

}  // namespace
