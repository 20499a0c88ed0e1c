// Many files in one run: a folder tree converted under -o DIR with the same relative paths, one
// result line per file in a fixed order, the counts, the exit status, questions answered by
// --yes, --no or nobody, and the same bytes however many files run at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "front/batch.h"
#include "tests/support/bytes.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using testing_support::binaryFile;
using testing_support::fileExists;
using testing_support::fileTree;
using testing_support::nativeSlashes;
using testing_support::readFile;
using testing_support::runProcess;
using testing_support::sceneChunk;
using testing_support::TempDir;
using testing_support::writeFile;

const std::string kArdune = GMF_ARDUNE_EXE;
const std::string kBelmire = GMF_BELMIRE_EXE;

const std::string& kText = testing_support::kMinimalText;

// Copies the minimal text and swaps its first ten-character run, the word FILENAME, a tab and x,
// for the same word, a tab and the given name. The text must hold that run: find would otherwise
// give npos and replace would throw std::out_of_range.
std::string withScene(const std::string& name) {
    std::string text = kText;
    text.replace(text.find("FILENAME\tx"), 10, "FILENAME\t" + name);
    return text;
}

// The search resumes one character after a hit, so overlapping matches count too: "aa" in "aaa"
// gives 2. Comparing the result with 1 catches a result line that is missing as well as one
// printed twice.
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(Batch, FolderTreeWithGoodBadAndQuestionedFiles) {
    TempDir dir;
    const std::string in = dir.path("models");
    fs::create_directories(in + "/sub/deep");
    writeFile(in + "/a.gmf", withScene("a"));
    writeFile(in + "/sub/b.GMF", withScene("b"));  // the extension in any case
    writeFile(in + "/sub/deep/bad.gmf", "NOT A MODEL\n");
    std::string questioned = withScene("q");
    questioned.replace(questioned.find("*SCENE_LASTFRAME"), 16, "*SCENE_LASTFRAMX");
    writeFile(in + "/sub/q.gmf", questioned);
    writeFile(in + "/notes.txt", "not a model file");

    struct Case {
        const char* answer;  // "" for neither
        std::vector<std::string> converted, failed;
        const char* questionReason;
    };
    const Case cases[] = {
        {"--yes", {"a.gmf", "sub/b.GMF", "sub/q.gmf"}, {"sub/deep/bad.gmf"}, nullptr},
        {"--no", {"a.gmf", "sub/b.GMF"}, {"sub/deep/bad.gmf", "sub/q.gmf"}, "answered No by --no"},
        {"", {"a.gmf", "sub/b.GMF"}, {"sub/deep/bad.gmf", "sub/q.gmf"}, "no terminal to ask"},
    };
    for (const Case& c : cases) {
        std::map<std::string, std::string> firstTree;
        std::string firstOut, firstErr;
        for (const char* jobs : {"1", "8"}) {
            const std::string out = dir.path(std::string("out-") + c.answer + "-" + jobs);
            // A failed file leaves its output as it was.
            fs::create_directories(out + "/sub");
            writeFile(out + "/sub/q.gmf", "previous");
            std::vector<std::string> args = {"-j", jobs, "-o", out, in};
            if (*c.answer) args.insert(args.begin(), c.answer);
            auto r = runProcess(kBelmire, args);
            SCOPED_TRACE(std::string(c.answer) + " -j " + jobs + "\n" + r.out + r.err);
            EXPECT_EQ(r.status, 1);

            std::map<std::string, std::string> written = fileTree(out);
            for (const std::string& name : c.converted) {
                EXPECT_EQ(count(r.out, nativeSlashes(in + "/" + name) + ": ok\n"), 1u) << name;
                ASSERT_TRUE(written.count(name)) << name;
                EXPECT_EQ(written[name].substr(0, 3), "GMI");
            }
            for (const std::string& name : c.failed) {
                // The question's file with its place, as a single run shows it.
                EXPECT_EQ(count(r.err, "belmire: " + nativeSlashes(in + "/" + name) +
                                           (name == "sub/q.gmf" ? ":8:2: " : ": ")),
                          1u)
                    << name;
                if (name != "sub/q.gmf") {
                    EXPECT_FALSE(written.count(name)) << name;
                }
            }
            EXPECT_EQ(written.size(), c.converted.size() + (c.questionReason ? 1 : 0));
            if (c.questionReason) {
                EXPECT_EQ(written["sub/q.gmf"], "previous");
                EXPECT_NE(
                    r.err.find("readInt(): Expected *SCENE_LASTFRAME, but found *SCENE_LASTFRAMX instead!"),
                    std::string::npos);
                EXPECT_NE(r.err.find(c.questionReason), std::string::npos);
            }
            EXPECT_NE(r.err.find("readHeader(): GMA header not found!"), std::string::npos);
            EXPECT_NE(r.out.find(std::to_string(c.converted.size()) + " converted, " +
                                 std::to_string(c.failed.size()) + " failed\n"),
                      std::string::npos);
            EXPECT_EQ(r.out.find("notes.txt"), std::string::npos);
            EXPECT_EQ(r.out.find("Compiling successful!"), std::string::npos);  // only with --verbose

            // However many at once: the same files, bytes and lines.
            if (firstTree.empty()) {
                firstTree = written;
                firstOut = r.out;
                firstErr = r.err;
            } else {
                EXPECT_EQ(written, firstTree);
                EXPECT_EQ(r.out, firstOut);
                EXPECT_EQ(r.err, firstErr);
            }
        }
    }
}

TEST(Batch, ArduneFilesVerboseAndQuiet) {
    TempDir dir;
    writeFile(dir.path("one.gmf"), binaryFile().append(sceneChunk("one")).data);
    writeFile(dir.path("two.gmf"), binaryFile().append(sceneChunk("two")).data.substr(0, 30));
    auto single = runProcess(kArdune, {"-q", dir.path("one.gmf"), dir.path("single.txt")});
    ASSERT_EQ(single.status, 0);

    // Two ways to fail, a file cut off after 30 bytes and one that cannot be opened; both are
    // counted, and neither costs the output of one.gmf.
    auto r = runProcess(
        kArdune, {"-o", dir.path("out"), dir.path("one.gmf"), dir.path("two.gmf"), dir.path("missing.gmf")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(readFile(dir.path("out/one.gmf")), readFile(dir.path("single.txt")));
    EXPECT_FALSE(fileExists(dir.path("out/two.gmf")));
    EXPECT_EQ(r.out, dir.path("one.gmf") + ": ok\n1 converted, 2 failed\n");
    EXPECT_NE(r.err.find("ardune: " + dir.path("two.gmf") + ": Unexpected end of file at byte"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("ardune: " + dir.path("missing.gmf") + ": cannot open"), std::string::npos) << r.err;

    // --verbose: each file's own lines before its result line.
    auto verbose = runProcess(kArdune, {"--verbose", "-o", dir.path("out"), dir.path("one.gmf")});
    EXPECT_EQ(verbose.status, 0);
    // In a batch the closing message goes to standard output with the file's other lines, while a
    // plain conversion from one path to another puts it on standard error.
    EXPECT_EQ(verbose.out,
              "Decompiling GMI...\n\nDecompiling SCENE one...\n\nDecompiled sucessfully!\n"
              "Decompilation successfull!: Binary GMF decompiled sucessfully!\n" +
                  dir.path("one.gmf") + ": ok\n1 converted, 0 failed\n");

    // --quiet: only the failures.
    auto quiet = runProcess(kArdune, {"-q", "-o", dir.path("out"), dir.path("one.gmf"), dir.path("two.gmf")});
    EXPECT_EQ(quiet.status, 1);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(count(quiet.err, "\n"), 2u) << quiet.err;  // the failure and the counts
}

TEST(Batch, ClashesAreRefusedBeforeAnythingIsWritten) {
    TempDir dir;
    fs::create_directories(dir.path("x"));
    fs::create_directories(dir.path("y"));
    const std::string model = binaryFile().append(sceneChunk()).data;
    writeFile(dir.path("x/m.gmf"), model);
    writeFile(dir.path("y/m.gmf"), model);

    // Files named directly go into the output folder by file name alone, so both inputs map to
    // out/m.gmf.
    auto clash = runProcess(kArdune, {"-o", dir.path("out"), dir.path("x/m.gmf"), dir.path("y/m.gmf")});
    EXPECT_EQ(clash.status, 1);
    EXPECT_NE(clash.err.find("would both be written to"), std::string::npos) << clash.err;
    EXPECT_FALSE(fs::exists(dir.path("out")));

    // The folder of an input as the output folder: the output would be the input.
    auto over = runProcess(kArdune, {"-o", dir.path("x"), dir.path("x/m.gmf"), dir.path("y")});
    EXPECT_EQ(over.status, 1);
    EXPECT_NE(over.err.find("would be written over the input"), std::string::npos) << over.err;
    EXPECT_EQ(readFile(dir.path("x/m.gmf")), model);
    EXPECT_EQ(readFile(dir.path("y/m.gmf")), model);

    // An output folder inside the input folder is not read as input on the next run.
    ASSERT_EQ(runProcess(kArdune, {"-q", "-o", dir.path("x/out"), dir.path("x")}).status, 0);
    auto again = runProcess(kArdune, {"-o", dir.path("x/out"), dir.path("x")});
    EXPECT_EQ(again.status, 0) << again.err;
    // x/out/m.gmf from the first run has the right extension too; taking it as input would give 2
    // converted.
    EXPECT_EQ(again.out, dir.path("x/m.gmf") + ": ok\n1 converted, 0 failed\n");

    EXPECT_EQ(runProcess(kArdune, {"-o", dir.path("out")}).status, 2);
    EXPECT_EQ(runProcess(kArdune, {"-o", dir.path("out"), "-"}).status, 1);
}

// Where the output folder's file system does not tell some names apart, two outputs whose names
// fold alike (case, and the composed and decomposed forms of a letter) are one file: the plan
// refuses them, and an output over an input, as it refuses equal names. Elsewhere they are two.
TEST(Batch, NamesThatFoldAlikeClashWhereTheFileSystemFolds) {
    TempDir dir;
    const std::string model = binaryFile().append(sceneChunk()).data;
    for (const char* name :
         {"x/Ship.gmf", "y/ship.gmf", "x/caf\xC3\xA9.gmf", "y/cafe\xCC\x81.gmf", "out/M.gmf"}) {
        fs::create_directories(fs::path(dir.path(name)).parent_path());
        writeFile(dir.path(name), model);
    }
    const struct {
        std::vector<std::string> inputs;
        std::string clash;
    } cases[] = {
        {{dir.path("x/Ship.gmf"), dir.path("y/ship.gmf")},
         dir.path("x/Ship.gmf") + " and " + dir.path("y/ship.gmf") + " would both be written to " +
             dir.path("out/ship.gmf") + " (the same file as " + dir.path("out/Ship.gmf") +
             " on a file system that does not tell their names apart)"},
#ifndef _WIN32
        {{dir.path("x/caf\xC3\xA9.gmf"), dir.path("y/cafe\xCC\x81.gmf")}, "would both be written to"},
#endif
        {{dir.path("out/M.gmf"), dir.path("x/Ship.gmf")}, "would be written over the input"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inputs[0] + " and " + c.inputs[1]);
        // The last case's input is in the output folder, under another case.
        std::vector<std::string> inputs = c.inputs;
        const std::string outputDir =
            inputs[0].find("/out/") != std::string::npos ? dir.path("OUT") : dir.path("out");
        const gmf::BatchPlan folded = gmf::planBatch(inputs, outputDir, ".gmf", {}, true);
        EXPECT_NE(folded.error.find(c.clash), std::string::npos) << folded.error;
        EXPECT_TRUE(folded.files.empty());
        const gmf::BatchPlan apart = gmf::planBatch(inputs, outputDir, ".gmf", {}, false);
#ifndef _WIN32
        EXPECT_EQ(apart.error, "");
        EXPECT_EQ(apart.files.size(), 2u);
#endif
    }
}

#ifndef _WIN32
// A symbolic link inside the output folder, where the plan puts a subfolder, is refused for the
// files below it, never followed: none of them is written where it leads, and the other files
// convert. The output folder itself, the user's own argument, is followed. (The batch used to
// write through such a link.)
TEST(Batch, LinksInsideTheOutputFolderAreNotFollowed) {
    TempDir dir;
    const std::string model = testing_support::compileText(testing_support::kMinimalText).binary;
    for (const char* name : {"in/top.gmf", "in/sub/deep/m.gmf", "in/other/n.gmf"}) {
        fs::create_directories(fs::path(dir.path(name)).parent_path());
        writeFile(dir.path(name), model);
    }
    fs::create_directories(dir.path("elsewhere"));
    fs::create_directories(dir.path("real"));
    fs::create_directory_symlink(dir.path("real"), dir.path("out"));
    fs::create_directory_symlink(dir.path("elsewhere"), dir.path("real/sub"));

    auto r = runProcess(kArdune, {"-o", dir.path("out"), dir.path("in")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ardune: " + dir.path("in/sub/deep/m.gmf") + ": cannot write " +
                         dir.path("out/sub/deep/m.gmf") + ": the folder " + dir.path("out/sub") +
                         " is a symbolic link, and a batch follows none inside its output folder\n");
    EXPECT_TRUE(fs::is_empty(dir.path("elsewhere")));
    EXPECT_EQ(fileTree(dir.path("real")),
              (std::map<std::string, std::string>{{"other/n.gmf", readFile(dir.path("real/other/n.gmf"))},
                                                  {"top.gmf", readFile(dir.path("real/top.gmf"))}}));
    EXPECT_NE(readFile(dir.path("real/top.gmf")).find("*SCENE"), std::string::npos);
}
#endif

// A file where the plan puts a subfolder of the output folder fails the files below it, named with
// the platform's slashes as in the batch's other lines, whatever slashes the output folder was
// given with (on Windows the folder's own part kept its forward slashes). The other files convert.
TEST(Batch, AFileWhereAnOutputFolderGoesIsNamedWithThePlatformsSlashes) {
    TempDir dir;
    const std::string model = testing_support::compileText(testing_support::kMinimalText).binary;
    for (const char* name : {"in/top.gmf", "in/sub/m.gmf"}) {
        fs::create_directories(fs::path(dir.path(name)).parent_path());
        writeFile(dir.path(name), model);
    }
    fs::create_directories(dir.path("out"));
    writeFile(dir.path("out/sub"), "a file");
    std::string outputDir = dir.path("out");
    std::replace(outputDir.begin(), outputDir.end(), '\\', '/');

    auto r = runProcess(kArdune, {"-o", outputDir, dir.path("in")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ardune: " + dir.path("in/sub/m.gmf") + ": cannot create the folder " +
                         dir.path("out/sub") + ": it is not a folder\n");
    EXPECT_EQ(readFile(dir.path("out/sub")), "a file");
    EXPECT_NE(readFile(dir.path("out/top.gmf")).find("*SCENE"), std::string::npos);
}

// The outputs' names: belmire drops a ".txt" before ".gmf", --suffix adds a word before the
// extension, and an output that would be its own input takes the beside word where one is set.
TEST(Batch, OutputNames) {
    struct Case {
        const char* name;
        gmf::OutputNaming naming;
        const char* output;
        const char* beside;
    };
    const Case cases[] = {
        {"ship.gmf", {}, "ship.gmf", "ship.gmf"},
        {"ship.gmf", {"", ".txt", false, ""}, "ship.txt.gmf", "ship.txt.gmf"},
        {"ship.gmf", {"", "", false, ".txt"}, "ship.gmf", "ship.txt.gmf"},
        {"ship.txt.gmf", {"", "", true, ".bin"}, "ship.gmf", "ship.gmf"},
        {"ship.TXT.GMF", {"", "", true, ".bin"}, "ship.GMF", "ship.GMF"},
        {"ship.gmf", {"", "", true, ".bin"}, "ship.gmf", "ship.bin.gmf"},
        {"ship.txt.gmf", {"", ".v2", true, ".bin"}, "ship.v2.gmf", "ship.v2.gmf"},
        {"ship.txt", {"", "", true, ".bin"}, "ship.txt", "ship.bin.txt"},
        {"ship.gmf", {".glb", "", false, ".txt"}, "ship.glb", "ship.glb"},
        {".gmf", {"", "-x", false, ""}, ".gmf-x", ".gmf-x"},
        {"noext", {"", ".txt", false, ""}, "noext.txt", "noext.txt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gmf::outputNameOf(c.name, c.naming), c.output) << c.name;
        EXPECT_EQ(gmf::besideNameOf(c.name, c.naming), c.beside) << c.name;
    }
}

// --suffix and belmire's names from the command line; a suffix lets a batch write into its
// inputs' own folder, which without one it refuses.
TEST(Batch, SuffixAndTheInputsOwnFolder) {
    TempDir dir;
    const std::string model = binaryFile().append(sceneChunk()).data;
    writeFile(dir.path("m.gmf"), model);

    auto refused = runProcess(kArdune, {"-o", dir.root(), dir.path("m.gmf")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("would be written over the input"), std::string::npos) << refused.err;

    auto beside = runProcess(kArdune, {"-q", "--suffix", ".txt", "-o", dir.root(), dir.path("m.gmf")});
    ASSERT_EQ(beside.status, 0) << beside.err;
    EXPECT_EQ(readFile(dir.path("m.txt.gmf")).substr(0, 3), "GMA");
    EXPECT_EQ(readFile(dir.path("m.gmf")), model);

    // belmire: m.txt.gmf becomes m.gmf, or m.bin.gmf with --suffix .bin.
    writeFile(dir.path("m.txt.gmf"), kText);
    auto compiled = runProcess(kBelmire, {"-q", "-o", dir.path("out"), dir.path("m.txt.gmf")});
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    EXPECT_EQ(readFile(dir.path("out/m.gmf")).substr(0, 3), "GMI");
    auto suffixed =
        runProcess(kBelmire, {"-q", "--suffix", ".bin", "-o", dir.path("out"), dir.path("m.txt.gmf")});
    ASSERT_EQ(suffixed.status, 0) << suffixed.err;
    EXPECT_EQ(readFile(dir.path("out/m.bin.gmf")), readFile(dir.path("out/m.gmf")));

    // --suffix names batch outputs only.
    EXPECT_EQ(runProcess(kArdune, {"--suffix", ".txt", dir.path("m.gmf"), dir.path("x.gmf")}).status, 2);
}

// The batch in-process, as another front end calls it: its own conversion hook and reporter.
TEST(Batch, InProcessWithAHookAndAReporter) {
    TempDir dir;
    fs::create_directories(dir.path("in/sub"));
    for (const char* name : {"in/c.gmf", "in/a.gmf", "in/sub/b.gmf", "in/skip.txt"})
        writeFile(dir.path(name), name);

    struct Recorder : gmf::BatchReporter {
        std::string root;
        std::vector<std::string> lines;
        void fileDone(const std::string& input, const std::string& output,
                      const gmf::ConversionOutcome& outcome, const std::string&) override {
            lines.push_back(fs::path(input).lexically_relative(root).generic_string() + " -> " +
                            fs::path(output).lexically_relative(root).generic_string() +
                            (outcome.status ? " failed: " + outcome.reason : " ok"));
        }
        void planError(const std::string& message) override { lines.push_back("plan: " + message); }
        void finished(const gmf::BatchResult& r) override {
            lines.push_back(std::to_string(r.converted) + "/" + std::to_string(r.failures.size()));
        }
    } recorder;
    recorder.root = dir.root();
    gmf::BatchOptions options;
    options.outputDir = dir.path("out");
    auto hook = [](const gmf::ConversionJob& job, gmf::Ui&, const gmf::ConsoleSink&) {
        EXPECT_TRUE(job.settings.quiet);
        if (job.input.find("b.gmf") != std::string::npos) return gmf::ConversionOutcome{1, "no b today"};
        writeFile(job.output, "seen " + readFile(job.input));
        return gmf::ConversionOutcome{0, ""};
    };
    gmf::BatchResult result = gmf::runBatch({dir.path("in")}, options, hook, recorder);
    EXPECT_EQ(result.status(), 1);
    EXPECT_EQ(recorder.lines,
              (std::vector<std::string>{"in/a.gmf -> out/a.gmf ok", "in/c.gmf -> out/c.gmf ok",
                                        "in/sub/b.gmf -> out/sub/b.gmf failed: no b today", "2/1"}));
    EXPECT_EQ(readFile(dir.path("out/a.gmf")), "seen in/a.gmf");
}

// A conversion that runs out of memory fails its file with that reason, in words.
TEST(Batch, AnAllocationFailureIsNotEnoughMemory) {
    TempDir dir;
    writeFile(dir.path("a.gmf"), "a");
    struct Recorder : gmf::BatchReporter {
        std::vector<std::string> reasons;
        void fileDone(const std::string&, const std::string&, const gmf::ConversionOutcome& outcome,
                      const std::string&) override {
            reasons.push_back(outcome.reason);
        }
        void planError(const std::string&) override {}
        void finished(const gmf::BatchResult&) override {}
    } recorder;
    gmf::BatchOptions options;
    options.outputDir = dir.path("out");
    auto hook = [](const gmf::ConversionJob&, gmf::Ui&, const gmf::ConsoleSink&) -> gmf::ConversionOutcome {
        throw std::bad_alloc();
    };
    EXPECT_EQ(gmf::runBatch({dir.path("a.gmf")}, options, hook, recorder).status(), 1);
    EXPECT_EQ(recorder.reasons, (std::vector<std::string>{"not enough memory to convert the file"}));
}

}  // namespace
