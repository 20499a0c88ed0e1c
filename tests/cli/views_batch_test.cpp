// --gltf and --info over many files: a folder tree of good and bad models, each file's .glb or
// summary the same as a single run gives, one result line (or summary) for each file in a fixed
// order, the counts and the exit status, nothing written by --info, and the same bytes and lines
// however many files run at once. The single run's .glb is the one the validator and the
// field-by-field tests check (tests/gltf), so a batch's .glb equal to it is checked with it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

#include "front/batch.h"
#include "front/command_line.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using Json = nlohmann::json;

const std::string kArdune = GMF_ARDUNE_EXE;
const std::string kBelmire = GMF_BELMIRE_EXE;

std::string exampleText(const std::string& name) {
    return readFile(std::string(GMF_EXAMPLES_DIR) + "/" + name + ".gmf");
}

std::string exampleBinary(const std::string& name) {
    CompileRun run = compileText(exampleText(name));
    EXPECT_EQ(run.status, 0) << name;
    return run.binary;
}

// A tree of binary models in dir/in, in the order a folder's files are taken: two good ones
// (one with its extension in capitals), a cut one, a text model and a file that is not *.gmf.
struct BinaryTree {
    explicit BinaryTree(const TempDir& dir) : in(dir.path("in")) {
        fs::create_directories(in + "/sub/deep");
        writeFile(in + "/geometry.gmf", exampleBinary("geometry"));
        const std::string materials = exampleBinary("materials");
        writeFile(in + "/sub/deep/cut.gmf", materials.substr(0, materials.size() / 2));
        writeFile(in + "/sub/materials.GMF", materials);
        writeFile(in + "/sub/text.gmf", exampleText("lights"));
        writeFile(in + "/notes.txt", "not a model");
    }
    std::string in;
    const std::vector<std::string> good = {"geometry.gmf", "sub/materials.GMF"};
    const std::vector<std::string> bad = {"sub/deep/cut.gmf", "sub/text.gmf"};
    const std::vector<std::string> all = {"geometry.gmf", "sub/deep/cut.gmf", "sub/materials.GMF",
                                          "sub/text.gmf"};
};

// What each bad file's failure says.
const std::map<std::string, std::string> kReasons = {
    {"sub/deep/cut.gmf", "Unexpected end of file at byte"},
    {"sub/text.gmf", "This is not a valid binary GMF file!"},
};

TEST(ViewsBatch, GltfOfAFolderTree) {
    TempDir dir;
    BinaryTree t(dir);
    for (bool local : {false, true}) {
        std::map<std::string, std::string> expected;
        for (const std::string& name : t.good) {
            const std::string single = dir.path("single.glb");
            std::vector<std::string> args = {"-q", "--gltf", t.in + "/" + name, single};
            if (local) args.insert(args.begin(), "--local-positions");
            ASSERT_EQ(runProcess(kArdune, args).status, 0) << name;
            expected[fs::path(name).replace_extension(".glb").generic_string()] = readFile(single);
        }
        ProcessResult first;
        for (const char* jobs : {"1", "8"}) {
            const std::string out = dir.path(std::string("out-") + (local ? "local-" : "") + jobs);
            std::vector<std::string> args = {"-j", jobs, "-o", out, "--gltf", t.in};
            if (local) args.insert(args.begin(), "--local-positions");
            ProcessResult r = runProcess(kArdune, args);
            SCOPED_TRACE(std::string("-j ") + jobs + (local ? " --local-positions\n" : "\n") + r.out + r.err);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, nativeSlashes(t.in + "/geometry.gmf") + ": ok\n" +
                                 nativeSlashes(t.in + "/sub/materials.GMF") +
                                 ": ok\n2 converted, 2 failed\n");
            for (const std::string& name : t.bad)
                EXPECT_NE(
                    r.err.find("ardune: " + nativeSlashes(t.in + "/" + name) + ": " + kReasons.at(name)),
                    std::string::npos)
                    << name;
            // Only the good files' .glb, each the single run's bytes.
            EXPECT_EQ(fileTree(out), expected);
            if (first.status < 0) {
                first = r;
            } else {
                EXPECT_EQ(r.out, first.out);
                EXPECT_EQ(r.err, first.err);
            }
        }
    }
}

TEST(ViewsBatch, GltfOutputsThatClashOrReplaceAModel) {
    TempDir dir;
    const std::string model = exampleBinary("geometry");
    writeFile(dir.path("m.gmf"), model);
    writeFile(dir.path("m.bin"), model);
    // Two inputs of one name but for the extension: both would be m.glb.
    ProcessResult clash =
        runProcess(kArdune, {"-o", dir.path("out"), "--gltf", dir.path("m.gmf"), dir.path("m.bin")});
    EXPECT_EQ(clash.status, 1);
    EXPECT_NE(clash.err.find("would both be written to " + dir.path("out/m.glb")), std::string::npos)
        << clash.err;
    EXPECT_FALSE(fs::exists(dir.path("out")));

    // A binary model as the output is replaced only with --force, in a batch as in a single run.
    writeFile(dir.path("keep.gmf"), model);
    ProcessResult kept = runProcess(kArdune, {"--gltf", dir.path("m.gmf"), dir.path("keep.gmf")});
    EXPECT_EQ(kept.status, 1);
    EXPECT_NE((kept.out + kept.err).find("--force to replace it"), std::string::npos) << kept.out << kept.err;
    EXPECT_EQ(readFile(dir.path("keep.gmf")), model);
    fs::create_directories(dir.path("models"));
    writeFile(dir.path("models/m.glb"), model);
    ProcessResult keptInBatch = runProcess(kArdune, {"-o", dir.path("models"), "--gltf", dir.path("m.gmf")});
    EXPECT_EQ(keptInBatch.status, 1);
    EXPECT_EQ(readFile(dir.path("models/m.glb")), model);
    ProcessResult forced =
        runProcess(kArdune, {"--force", "--gltf", dir.path("m.gmf"), dir.path("keep.gmf")});
    ASSERT_EQ(forced.status, 0);
    // The line says what was written, the .glb by its name.
    EXPECT_EQ(forced.out, "Wrote the binary glTF file " + dir.path("keep.gmf") + "\n");
    EXPECT_EQ(readFile(dir.path("keep.gmf")).substr(0, 4), "glTF");
#ifndef _WIN32  // standard output in binary, as the test reads it here
    // "-": the file on standard output, the messages on standard error.
    ProcessResult piped = runProcess(kArdune, {"--gltf", dir.path("m.gmf"), "-"});
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out, readFile(dir.path("keep.gmf")));
    EXPECT_EQ(piped.err.find("Wrote the binary glTF file to standard output\n"), 0u) << piped.err;
    EXPECT_EQ(piped.err.find("Decompiled"), std::string::npos) << piped.err;
#endif
}

// What glTF cannot hold as stored is told as the text conversion's notes are: a line of ardune's
// own on standard error after the result line, none with --quiet, and in a batch with the file's
// name. Standard output has the result line alone.
TEST(ViewsBatch, GltfWarningsAreNotesOnStandardError) {
    TempDir dir;
    std::string text = exampleText("geometry");
    const std::string normal = "*MESH_VERTEXNORMAL\t0\t0.000000\t0.000000\t1.000000";
    const std::size_t at = text.find(normal);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, normal.size(), "*MESH_VERTEXNORMAL\t0\t0.000000\t0.000000\t0.000000");
    CompileRun compiled = compileText(text);
    ASSERT_EQ(compiled.status, 0);
    writeFile(dir.path("flat.gmf"), compiled.binary);
    const std::string note = "warning: normals of zero length were replaced by the face's or by +Z\n";

    ProcessResult single = runProcess(kArdune, {"--gltf", dir.path("flat.gmf"), dir.path("flat.glb")});
    EXPECT_EQ(single.status, 0) << single.err;
    EXPECT_EQ(single.out, "Wrote the binary glTF file " + dir.path("flat.glb") + "\n");
    // Standard error has the success box's line, then the note.
    const std::size_t notes = single.err.find("ardune: ");
    EXPECT_EQ(notes == std::string::npos ? "" : single.err.substr(notes), "ardune: " + note) << single.err;
    const std::string glb = readFile(dir.path("flat.glb"));

    ProcessResult quiet = runProcess(kArdune, {"-q", "--gltf", dir.path("flat.gmf"), dir.path("quiet.glb")});
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err.find("warning"), std::string::npos) << quiet.err;
    EXPECT_EQ(readFile(dir.path("quiet.glb")), glb);

    ProcessResult batch = runProcess(kArdune, {"-o", dir.path("out"), "--gltf", dir.path("flat.gmf")});
    EXPECT_EQ(batch.status, 0) << batch.err;
    EXPECT_EQ(batch.out.find("warning"), std::string::npos) << batch.out;
    EXPECT_NE(batch.err.find("ardune: " + dir.path("flat.gmf") + ": " + note), std::string::npos)
        << batch.err;
    EXPECT_EQ(readFile(dir.path("out/flat.glb")), glb);
}

// The summary of each file of a tree, as text and as one JSON array, from ardune.
TEST(ViewsBatch, InfoOfAFolderTree) {
    TempDir dir;
    BinaryTree t(dir);
    const std::map<std::string, std::string> before = fileTree(dir.root());
    for (bool json : {false, true}) {
        std::map<std::string, std::string> single;
        for (const std::string& name : t.good) {
            std::vector<std::string> args = {"--info", t.in + "/" + name};
            if (json) args.insert(args.begin(), "--json");
            ProcessResult r = runProcess(kArdune, args);
            ASSERT_EQ(r.status, 0) << name << r.err;
            single[name] = r.out;
        }
        ProcessResult first;
        for (const char* jobs : {"1", "8"}) {
            std::vector<std::string> args = {"-j", jobs, "--info", t.in};
            if (json) args.insert(args.begin(), "--json");
            ProcessResult r = runProcess(kArdune, args);
            SCOPED_TRACE(std::string("-j ") + jobs + (json ? " --json\n" : "\n") + r.out + r.err);
            EXPECT_EQ(r.status, 1);
            if (json) {
                const Json array = Json::parse(r.out);
                ASSERT_TRUE(array.is_array());
                ASSERT_EQ(array.size(), t.all.size());
                for (std::size_t i = 0; i < t.all.size(); ++i) {
                    const std::string& name = t.all[i];
                    EXPECT_EQ(array[i]["file"], nativeSlashes(t.in + "/" + name));
                    if (single.count(name)) {
                        EXPECT_EQ(array[i].size(), 2u);
                        EXPECT_EQ(array[i]["summary"], Json::parse(single[name])) << name;
                    } else {
                        EXPECT_NE(array[i]["error"].get<std::string>().find(kReasons.at(name)),
                                  std::string::npos)
                            << name;
                    }
                }
            } else {
                EXPECT_EQ(r.out, "File " + nativeSlashes(t.in + "/geometry.gmf") + "\n" +
                                     single["geometry.gmf"] + "\nFile " +
                                     nativeSlashes(t.in + "/sub/materials.GMF") + "\n" +
                                     single["sub/materials.GMF"]);
            }
            for (const std::string& name : t.bad)
                EXPECT_NE(
                    r.err.find("ardune: " + nativeSlashes(t.in + "/" + name) + ": " + kReasons.at(name)),
                    std::string::npos)
                    << name;
            EXPECT_NE(r.err.find("2 summarised, 2 failed\n"), std::string::npos);
            if (first.status < 0) {
                first = r;
            } else {
                EXPECT_EQ(r.out, first.out);
                EXPECT_EQ(r.err, first.err);
            }
        }
    }
    EXPECT_EQ(fileTree(dir.root()), before);  // nothing written

    // Files named one by one; --quiet keeps the summaries and drops the counts.
    const std::string a = nativeSlashes(t.in + "/geometry.gmf"),
                      b = nativeSlashes(t.in + "/sub/materials.GMF");
    ProcessResult two = runProcess(kArdune, {"-q", "--info", a, b, a});
    EXPECT_EQ(two.status, 0) << two.err;
    EXPECT_EQ(two.err, "");
    EXPECT_EQ(two.out.rfind("File " + a + "\n", 0), 0u);
    EXPECT_NE(two.out.find("\n\nFile " + b + "\n"), std::string::npos);
    EXPECT_NE(two.out.find("\n\nFile " + a + "\n"), std::string::npos);
    // An empty folder: an empty array.
    fs::create_directories(dir.path("empty"));
    ProcessResult none = runProcess(kArdune, {"--info", "--json", dir.path("empty")});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, "[]\n");

    ProcessResult withFolder = runProcess(kArdune, {"--info", "-o", dir.path("out"), a});
    EXPECT_EQ(withFolder.status, 2);
    EXPECT_NE(withFolder.err.find("--info writes no file"), std::string::npos) << withFolder.err;
    ProcessResult withStdin = runProcess(kArdune, {"--info", "-", a});
    EXPECT_EQ(withStdin.status, 1);
    EXPECT_NE(withStdin.err.find("standard input (-) cannot be one of several inputs"), std::string::npos);
    EXPECT_EQ(withStdin.out, "");
}

// belmire's summaries of a tree of texts: the compilation's questions take --yes or --no, or
// fail their file where nobody is there to answer.
TEST(ViewsBatch, BelmireInfoOfAFolderTree) {
    TempDir dir;
    const std::string in = dir.path("texts");
    fs::create_directories(in + "/sub");
    writeFile(in + "/geometry.gmf", exampleText("geometry"));
    std::string questioned = exampleText("lights");
    questioned.replace(questioned.find("*SCENE_LASTFRAME"), 16, "*SCENE_LASTFRAMX");
    writeFile(in + "/sub/q.gmf", questioned);
    writeFile(in + "/sub/bad.gmf", "NOT A MODEL\n");

    struct Case {
        const char* answer;  // "" for neither
        std::vector<std::string> summarised;
        const char* questionReason;  // the question's failure, when it fails
    };
    const Case cases[] = {
        {"--yes", {"geometry.gmf", "sub/q.gmf"}, nullptr},
        {"--no", {"geometry.gmf"}, "answered No by --no"},
        {"", {"geometry.gmf"}, "no terminal to ask"},
    };
    for (const Case& c : cases) {
        std::string expected;
        for (const std::string& name : c.summarised) {
            ProcessResult r = runProcess(kBelmire, {"--yes", "--info", in + "/" + name});
            ASSERT_EQ(r.status, 0) << name;
            expected += std::string(expected.empty() ? "" : "\n") + "File " + nativeSlashes(in + "/" + name) +
                        "\n" + r.out;
        }
        ProcessResult first;
        for (const char* jobs : {"1", "8"}) {
            std::vector<std::string> args = {"-j", jobs, "--info", in};
            if (*c.answer) args.insert(args.begin(), c.answer);
            ProcessResult r = runProcess(kBelmire, args);
            SCOPED_TRACE(std::string(c.answer) + " -j " + jobs + "\n" + r.out + r.err);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, expected);
            EXPECT_NE(r.err.find("belmire: " + nativeSlashes(in + "/sub/bad.gmf") + ": "), std::string::npos);
            if (c.questionReason) {
                EXPECT_NE(r.err.find("belmire: " + nativeSlashes(in + "/sub/q.gmf") + ":8:2: "),
                          std::string::npos);
                EXPECT_NE(r.err.find(c.questionReason), std::string::npos);
            }
            EXPECT_NE(r.err.find(std::to_string(c.summarised.size()) + " summarised, " +
                                 std::to_string(3 - c.summarised.size()) + " failed\n"),
                      std::string::npos);
            if (first.status < 0) {
                first = r;
            } else {
                EXPECT_EQ(r.out, first.out);
                EXPECT_EQ(r.err, first.err);
            }
        }
    }
}

// The .glb names a plan gives, from the command line's --gltf, as the dropped files' batch on
// Windows takes them too: the last extension replaced, a name without one (or one that is only
// a dot and a name) extended.
TEST(ViewsBatch, GltfOutputNames) {
    TempDir dir;
    for (const char* name : {"ship.gmf", "ship.v2.GMF", "noext", ".gmf"}) writeFile(dir.path(name), "x");
    const gmf::ProgramInfo info{"ardune", "", false, true, true};
    auto parsed =
        gmf::parseCommandLine({"ardune", "--gltf", "-o", dir.path("out"), dir.path("ship.gmf")}, info);
    ASSERT_TRUE(std::holds_alternative<gmf::Options>(parsed));
    const gmf::BatchOptions options = gmf::batchOptionsOf(std::get<gmf::Options>(parsed));
    EXPECT_EQ(options.naming.extension, ".glb");
    const gmf::BatchPlan plan =
        gmf::planBatch({dir.path("ship.gmf"), dir.path("ship.v2.GMF"), dir.path("noext"), dir.path(".gmf")},
                       dir.path("out"), options.extension, options.naming);
    ASSERT_EQ(plan.error, "");
    std::vector<std::string> outputs;
    for (const auto& file : plan.files) outputs.push_back(fs::path(file.second).filename().string());
    EXPECT_EQ(outputs, (std::vector<std::string>{"ship.glb", "ship.v2.glb", "noext.glb", ".gmf.glb"}));
}

}  // namespace
