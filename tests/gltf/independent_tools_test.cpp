// The .glb files checked by tools written elsewhere: the Khronos glTF validator reports no
// error (texture files are not loaded, so their IO errors alone are allowed), and assimp
// imports each one with the faces that --info counts, one mesh per primitive and the vertices
// of the file; where every corner of a vertex has the same attributes and a mesh one material
// id, those are --info's vertices and meshes too. Over
// every example and generated models of every kind. assimp imports raw (-r): its default
// post-processing joins, splits and drops degenerate faces, which is its own business. The tools are
// installed by scripts/view_tools.sh (the test command runs it); without them the tests are skipped, unless
// GMF_REQUIRE_VIEW_TOOLS is set, as the test command sets it.
#include <gtest/gtest.h>
#ifndef _WIN32  // the tools run on the Linux side
#include <tiny_gltf.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ardune/views.h"
#include "model/summary.h"
#include "tests/support/model_generator.h"
#include "tests/support/run.h"

namespace {

using namespace testing_support;

const std::string kNodeModules = std::string(GMF_SOURCE_DIR) + "/build/tools/node_modules";
const std::string kValidateScript = std::string(GMF_SOURCE_DIR) + "/tests/tools/validate_gltf.js";

bool haveTool(const std::string& command) {
    return runProcess("/bin/sh", {"-c", "command -v " + command}).status == 0;
}

// Skips (or fails, where the tools are required) when a tool is missing.
bool toolsReady(bool validator) {
    const bool ready = validator
                           ? haveTool("node") && std::filesystem::exists(kNodeModules + "/gltf-validator")
                           : haveTool("assimp");
    if (!ready && std::getenv("GMF_REQUIRE_VIEW_TOOLS"))
        ADD_FAILURE() << "missing: run bash scripts/view_tools.sh";
    return ready;
}

struct Sample {
    std::string name;
    std::string binary;
};

std::vector<Sample> samples() {
    std::vector<Sample> out;
    for (const auto& entry : std::filesystem::directory_iterator(GMF_EXAMPLES_DIR)) {
        if (entry.path().extension() != ".gmf") continue;
        CompileRun run = compileText(readFile(entry.path().string()));
        EXPECT_EQ(run.status, 0);
        out.push_back({entry.path().stem().string(), run.binary});
    }
    gen::GeneratorOptions every;
    every.objects = {4, 10};
    for (std::uint64_t seed = 1; seed <= 24; ++seed)
        out.push_back(
            {"generated-" + std::to_string(seed), gen::writeModel(gen::generateModel(seed, every))});
    // A quad whose vertices each have one normal, and one material id: glTF needs no more
    // vertices than the model has.
    gen::Model smooth;
    smooth.scene.fileName = "smooth";
    gen::GeomObject quad;
    quad.name = "Quad";
    quad.mesh.v = 4;
    quad.mesh.f = 2;
    quad.mesh.verts = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    quad.mesh.faces = {{0, 1, 2, 0}, {0, 2, 3, 0}};
    for (int i = 0; i < 8; ++i) quad.mesh.normals.insert(quad.mesh.normals.end(), {0, 0, 1});
    smooth.objects.count = 1;
    smooth.objects.objects = {quad};
    out.push_back({"smooth", gen::writeModel(smooth)});
    // Meshes with more vertices than 16-bit indices reach.
    gen::GeneratorOptions large;
    large.objects = {1, 2};
    large.lights = large.attachmentPoints = large.simObjects = large.rbCollections = large.constraintSolvers =
        false;
    large.faces = {25000, 25000};
    large.vertices = {70000, 70000};
    out.push_back({"generated-large", gen::writeModel(gen::generateModel(99, large))});
    return out;
}

TEST(GltfTools, ValidatorReportsNoErrors) {
    if (!toolsReady(true)) GTEST_SKIP() << "the glTF validator is not installed (bash scripts/view_tools.sh)";
    TempDir dir;
    std::vector<std::string> args = {"node", kValidateScript, kNodeModules};
    for (const Sample& s : samples()) {
        for (bool local : {false, true}) {
            const std::string path = dir.path(s.name + (local ? "-local" : "") + ".glb");
            writeFile(path, glbOf(s.binary, local));
            args.push_back(path);
        }
    }
    auto r = runProcess("/usr/bin/env", args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(": 0 errors"), std::string::npos) << r.out;
}

// The figure after "label" in assimp's report.
long figure(const std::string& report, const std::string& label) {
    const std::size_t at = report.find("\n" + label);
    if (at == std::string::npos) return -1;
    return std::strtol(report.c_str() + at + 1 + label.size(), nullptr, 10);
}

TEST(GltfTools, AssimpCountsMatchTheSummaryAndTheFile) {
    if (!toolsReady(false)) GTEST_SKIP() << "assimp is not installed (bash scripts/view_tools.sh)";
    TempDir dir;
    for (const Sample& s : samples()) {
        const std::string glb = glbOf(s.binary, false);
        const std::string path = dir.path(s.name + ".glb");
        writeFile(path, glb);
        std::string summary, console;
        ScriptedUi ui;
        ardune::TextWriter out([&](std::string_view t) { console.append(t); });
        ASSERT_EQ(ardune::summarizeModel(s.binary, true, summary, out, ui), 0);
        const auto totals = nlohmann::json::parse(summary)["totals"];
        tinygltf::Model doc;
        tinygltf::TinyGLTF io;
        std::string err, warn;
        ASSERT_TRUE(io.LoadBinaryFromMemory(&doc, &err, &warn,
                                            reinterpret_cast<const unsigned char*>(glb.data()),
                                            static_cast<unsigned>(glb.size())));
        long primitives = 0, vertices = 0;
        for (const tinygltf::Mesh& m : doc.meshes) {
            primitives += static_cast<long>(m.primitives.size());
            for (const tinygltf::Primitive& p : m.primitives)
                vertices += static_cast<long>(
                    doc.accessors[static_cast<std::size_t>(p.attributes.at("POSITION"))].count);
        }
        // Raw import: one mesh per primitive, each with the vertices of its attributes.
        auto raw = runProcess("/usr/bin/env", {"assimp", "info", path, "-r"});
        if (doc.meshes.empty()) {
            // assimp refuses a scene without a mesh; nothing more to count.
            continue;
        }
        ASSERT_EQ(raw.status, 0) << s.name << raw.out << raw.err;
        EXPECT_EQ(figure(raw.out, "Faces:"), totals["faces"].get<long>()) << s.name;
        EXPECT_EQ(figure(raw.out, "Meshes:"), primitives) << s.name;
        if (s.name == "smooth") {
            EXPECT_EQ(figure(raw.out, "Vertices:"), totals["vertices"].get<long>());
            EXPECT_EQ(figure(raw.out, "Meshes:"), totals["meshes"].get<long>());
        }
        EXPECT_EQ(figure(raw.out, "Vertices:"), vertices) << s.name;
    }
}

}  // namespace
#endif
