// The import against files and programs made elsewhere: Debian's assimp-testmodels (Khronos
// samples, every primitive mode, broken files), each of which either imports, and its model goes
// out again through ardune --gltf to a file the Khronos validator reports with no error, or fails
// with status 1, one line and no output; gltfpack's quantised and meshopt-compressed files; and
// a scene built in Blender, written by Blender's exporter, imported, written again and compared
// object by object in Blender. The tools are installed by scripts/view_tools.sh; without them
// the tests are skipped, unless GMF_REQUIRE_VIEW_TOOLS is set, as the test command sets it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#ifndef _WIN32  // the tools run on the Linux side
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gltf/compression.h"
#include "tests/support/run.h"

namespace {

using namespace testing_support;
using Json = nlohmann::json;

const std::string kNodeModules = std::string(GMF_SOURCE_DIR) + "/build/tools/node_modules";
const std::string kValidateScript = std::string(GMF_SOURCE_DIR) + "/tests/tools/validate_gltf.js";
const std::string kBlenderScript = std::string(GMF_SOURCE_DIR) + "/tests/tools/blender_roundtrip.py";

bool haveTool(const std::string& command) {
    return runProcess("/bin/sh", {"-c", "command -v " + command}).status == 0;
}

bool ready(bool have, const char* what) {
    if (!have && std::getenv("GMF_REQUIRE_VIEW_TOOLS"))
        ADD_FAILURE() << "missing " << what << ": run bash scripts/view_tools.sh";
    return have;
}

std::vector<std::filesystem::path> assimpGltfFiles() {
    std::vector<std::filesystem::path> files;
    for (const char* root : {"/usr/share/assimp/models/glTF2", "/usr/share/assimp-testmodels/models/glTF2"}) {
        std::error_code ec;
        if (!std::filesystem::is_directory(root, ec)) continue;
        for (const auto& e : std::filesystem::recursive_directory_iterator(root, ec))
            if (e.path().extension() == ".gltf" || e.path().extension() == ".glb") files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// belmire --gltf on a file, bounded in time: status 0 with the output, or 1 with one line on
// standard error that says why, and no output.
ProcessResult imported(const std::string& input, const std::string& output) {
    ProcessResult r = runProcess("/usr/bin/env", {"timeout", "60", GMF_BELMIRE_EXE, "-q", "--gltf",
                                                  "--textures", "reference", input, output});
    return r;
}

TEST(GltfImportTools, AssimpTestModelsImportOrFailCleanlyAndExportValidly) {
    const std::vector<std::filesystem::path> files = assimpGltfFiles();
    if (!ready(!files.empty(), "assimp-testmodels")) GTEST_SKIP() << "assimp-testmodels is not installed";
    TempDir dir;
    std::vector<std::string> exported;
    int index = 0, importedCount = 0;
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        const std::string out = dir.path(std::to_string(++index) + ".gmf");
        ProcessResult r = imported(file.string(), out);
        ASSERT_TRUE(r.status == 0 || r.status == 1) << "status " << r.status << "\n" << r.err;
        if (r.status == 1) {
            EXPECT_FALSE(fileExists(out));
            EXPECT_NE(r.err.find("belmire: "), std::string::npos) << r.err;
            continue;
        }
        ++importedCount;
        const std::string glb = dir.path(std::to_string(index) + ".glb");
        ProcessResult back = runProcess(GMF_ARDUNE_EXE, {"-q", "--gltf", out, glb});
        ASSERT_EQ(back.status, 0) << back.out << back.err;
        exported.push_back(glb);
    }
    EXPECT_GT(importedCount, 30);
    if (!ready(haveTool("node") && std::filesystem::exists(kNodeModules + "/gltf-validator"),
               "the glTF validator"))
        return;
    std::vector<std::string> args = {"node", kValidateScript, kNodeModules};
    args.insert(args.end(), exported.begin(), exported.end());
    ProcessResult v = runProcess("/usr/bin/env", args);
    EXPECT_EQ(v.status, 0) << v.out << v.err;
}

// gltfpack's output of an exported example: quantised (KHR_mesh_quantization) imports with the
// example's faces; meshopt compression is refused by name.
TEST(GltfImportTools, GltfpackFilesImportOrAreRefusedByName) {
    if (!ready(haveTool("gltfpack"), "gltfpack")) GTEST_SKIP() << "gltfpack is not installed";
    TempDir dir;
    CompileRun compiled = compileText(readFile(std::string(GMF_EXAMPLES_DIR) + "/geometry.gmf"));
    ASSERT_EQ(compiled.status, 0);
    writeFile(dir.path("geometry.gmf"), compiled.binary);
    ASSERT_EQ(runProcess(GMF_ARDUNE_EXE, {"-q", "--gltf", dir.path("geometry.gmf"), dir.path("geometry.glb")})
                  .status,
              0);
    ASSERT_EQ(
        runProcess("/usr/bin/env", {"gltfpack", "-i", dir.path("geometry.glb"), "-o", dir.path("packed.glb")})
            .status,
        0);
    ProcessResult packed = imported(dir.path("packed.glb"), dir.path("packed.gmf"));
    EXPECT_EQ(packed.status, 0) << packed.err;
    ProcessResult info = runProcess(GMF_BELMIRE_EXE, {"--gltf", "--info", "--json", dir.path("packed.glb")});
    ASSERT_EQ(info.status, 0) << info.err;
    ProcessResult original = runProcess(GMF_ARDUNE_EXE, {"--info", "--json", dir.path("geometry.gmf")});
    const auto faces = [](const std::string& json) {
        const std::size_t at = json.find("\"faces\":", json.find("\"totals\""));
        return at == std::string::npos ? -1 : std::atol(json.c_str() + at + 8);
    };
    EXPECT_EQ(faces(info.out), faces(original.out));
    ASSERT_EQ(runProcess("/usr/bin/env",
                         {"gltfpack", "-c", "-i", dir.path("geometry.glb"), "-o", dir.path("meshopt.glb")})
                  .status,
              0);
    ProcessResult meshopt = imported(dir.path("meshopt.glb"), dir.path("meshopt.gmf"));
    EXPECT_EQ(meshopt.status, 1);
    EXPECT_NE(meshopt.err.find("EXT_meshopt_compression"), std::string::npos) << meshopt.err;
    EXPECT_FALSE(fileExists(dir.path("meshopt.gmf")));
}

const std::string kBin = kNodeModules + "/.bin/";

// The summary's total of a kind ("faces", "vertices") from --info --json.
long total(const std::string& json, const std::string& kind) {
    const std::size_t at = json.find("\"" + kind + "\":", json.find("\"totals\""));
    return at == std::string::npos ? -1 : std::atol(json.c_str() + at + kind.size() + 3);
}

// gltf-pipeline's forms of an exported example: a .gltf with its .bin beside it, one with data
// URIs, and Draco compression, decoded where the build has the Draco library (the same faces
// and vertices, the bounds within the quantisation of the positions) and otherwise refused by
// name.
TEST(GltfImportTools, GltfPipelineFormsImport) {
    if (!ready(std::filesystem::exists(kBin + "gltf-pipeline"), "gltf-pipeline"))
        GTEST_SKIP() << "gltf-pipeline is not installed";
    TempDir dir;
    CompileRun compiled = compileText(readFile(std::string(GMF_EXAMPLES_DIR) + "/geometry.gmf"));
    ASSERT_EQ(compiled.status, 0);
    writeFile(dir.path("geometry.gmf"), compiled.binary);
    ASSERT_EQ(runProcess(GMF_ARDUNE_EXE, {"-q", "--gltf", dir.path("geometry.gmf"), dir.path("geometry.glb")})
                  .status,
              0);
    const long faces =
        total(runProcess(GMF_ARDUNE_EXE, {"--info", "--json", dir.path("geometry.gmf")}).out, "faces");
    ASSERT_EQ(imported(dir.path("geometry.glb"), dir.path("direct.gmf")).status, 0);
    std::filesystem::create_directories(dir.path("separate"));
    ASSERT_EQ(runProcess(kBin + "gltf-pipeline",
                         {"-i", dir.path("geometry.glb"), "-o", dir.path("separate/g.gltf"), "-s"})
                  .status,
              0);
    ASSERT_EQ(
        runProcess(kBin + "gltf-pipeline", {"-i", dir.path("geometry.glb"), "-o", dir.path("embedded.gltf")})
            .status,
        0);
    for (const char* form : {"separate/g.gltf", "embedded.gltf"}) {
        SCOPED_TRACE(form);
        ProcessResult info = runProcess(GMF_BELMIRE_EXE, {"--gltf", "--info", "--json", dir.path(form)});
        ASSERT_EQ(info.status, 0) << info.err;
        EXPECT_EQ(total(info.out, "faces"), faces);
        // The same objects as from the .glb itself, to the text's six decimals: the extras came
        // through (gltf-pipeline drops the buffer views that no accessor uses, the stored
        // objects among them, and gives primitives without a material a default one).
        ProcessResult in = imported(dir.path(form), dir.path("back.gmf"));
        ASSERT_EQ(in.status, 0) << in.err;
        auto objects = [](const std::string& gmf) {
            const std::string text = runProcess(GMF_ARDUNE_EXE, {"-q", gmf, "-"}).out;
            return text.substr(std::min(text.size(), text.find("*OBJECT_LIST")));
        };
        EXPECT_TRUE(objects(dir.path("back.gmf")) == objects(dir.path("direct.gmf")));
    }
    ASSERT_EQ(runProcess(kBin + "gltf-pipeline",
                         {"-i", dir.path("geometry.glb"), "-o", dir.path("draco.glb"), "-d"})
                  .status,
              0);
    ProcessResult draco = imported(dir.path("draco.glb"), dir.path("draco.gmf"));
    if (!gltf::decodesCompression("KHR_draco_mesh_compression")) {
        EXPECT_EQ(draco.status, 1);
        EXPECT_NE(draco.err.find("KHR_draco_mesh_compression"), std::string::npos) << draco.err;
        EXPECT_FALSE(fileExists(dir.path("draco.gmf")));
        return;
    }
    ASSERT_EQ(draco.status, 0) << draco.err;
    const Json back =
        Json::parse(runProcess(GMF_ARDUNE_EXE, {"--info", "--json", dir.path("draco.gmf")}).out);
    const Json original =
        Json::parse(runProcess(GMF_ARDUNE_EXE, {"--info", "--json", dir.path("direct.gmf")}).out);
    EXPECT_EQ(back["totals"]["faces"], original["totals"]["faces"]);
    EXPECT_EQ(back["totals"]["vertices"], original["totals"]["vertices"]);
    for (const char* end : {"min", "max"})
        for (std::size_t i = 0; i < 3; ++i) {
            const double extent =
                original["bounds"]["max"][i].get<double>() - original["bounds"]["min"][i].get<double>();
            // gltf-pipeline keeps 11 bits of each position by default.
            EXPECT_NEAR(back["bounds"][end][i].get<double>(), original["bounds"][end][i].get<double>(),
                        extent / 1024 + 1e-6)
                << end << i;
        }
}

// obj2gltf's cube (24 corners, one material): 8 vertices and 12 faces again.
TEST(GltfImportTools, AnObj2gltfCubeIsWelded) {
    if (!ready(std::filesystem::exists(kBin + "obj2gltf"), "obj2gltf"))
        GTEST_SKIP() << "obj2gltf is not installed";
    TempDir dir;
    writeFile(dir.path("cube.obj"),
              "mtllib cube.mtl\nv -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv "
              "-1 1 1\n"
              "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl Paint\n"
              "f 1/1 4/4 3/3 2/2\nf 5/1 6/2 7/3 8/4\nf 1/1 2/2 6/3 5/4\nf 2/1 3/2 7/3 6/4\nf 3/1 4/2 8/3 "
              "7/4\nf 4/1 1/2 5/3 8/4\n");
    writeFile(dir.path("cube.mtl"), "newmtl Paint\nKd 0.8 0.2 0.1\n");
    for (const char* out : {"cube.glb", "cube.gltf"}) {
        SCOPED_TRACE(out);
        ASSERT_EQ(runProcess(kBin + "obj2gltf", {"-i", dir.path("cube.obj"), "-o", dir.path(out)}).status, 0);
        ProcessResult info = runProcess(GMF_BELMIRE_EXE, {"--gltf", "--info", "--json", dir.path(out)});
        ASSERT_EQ(info.status, 0) << info.err;
        EXPECT_EQ(total(info.out, "faces"), 12) << info.out;
        EXPECT_EQ(total(info.out, "vertices"), 8) << info.out;
        EXPECT_NE(info.out.find("\"Paint\""), std::string::npos) << info.out;
    }
}

// Blender's Python started from here takes no Python of ours: its own, with the system's path.
ProcessResult blender(const std::vector<std::string>& scriptArgs) {
    std::vector<std::string> args = {"-u",
                                     "PYENV_ROOT",
                                     "-u",
                                     "PYENV_VERSION",
                                     "-u",
                                     "PYENV_SHELL",
                                     "-u",
                                     "PYTHONPATH",
                                     "-u",
                                     "PYTHONHOME",
                                     "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
                                     "timeout",
                                     "300",
                                     "blender",
                                     "-b",
                                     "--factory-startup",
                                     "--python-exit-code",
                                     "1",
                                     "--python",
                                     kBlenderScript,
                                     "--"};
    args.insert(args.end(), scriptArgs.begin(), scriptArgs.end());
    return runProcess("/usr/bin/env", args);
}

TEST(GltfImportTools, ABlenderSceneComesBackObjectByObject) {
    if (!ready(haveTool("blender"), "blender")) GTEST_SKIP() << "blender is not installed";
    TempDir dir;
    ProcessResult built = blender({"build", dir.path("scene.glb")});
    ASSERT_EQ(built.status, 0) << built.out << built.err;
    ProcessResult in =
        runProcess(GMF_BELMIRE_EXE, {"-q", "--gltf", dir.path("scene.glb"), dir.path("scene.gmf")});
    ASSERT_EQ(in.status, 0) << in.err;
    // The embedded image is written beside the model, and the model names it.
    EXPECT_TRUE(fileExists(dir.path("scene_0.png")));
    ASSERT_EQ(
        runProcess(GMF_ARDUNE_EXE, {"-q", "--gltf", dir.path("scene.gmf"), dir.path("back.glb")}).status, 0);
    ProcessResult compared = blender({"compare", dir.path("scene.glb"), dir.path("back.glb")});
    EXPECT_EQ(compared.status, 0) << compared.out << compared.err;
    EXPECT_NE(compared.out.find("BLENDER ROUND TRIP OK"), std::string::npos) << compared.out;
}

}  // namespace
#endif
