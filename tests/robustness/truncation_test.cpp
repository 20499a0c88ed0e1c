// Every sample cut at every byte: the binary forms through the decompiler, the texts through the
// compiler. A cut run ends with status 0 or 1, and a failure says why, as a box or a console
// line; nothing crashes, hangs or reads past the data (the sanitizer build checks the last).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/model_generator.h"
#include "tests/support/run.h"

namespace {

using namespace testing_support;

// A text as ardune writes it to a file, with the line feeds of the text itself (CR LF on Windows).
std::string withoutCarriageReturns(std::string text) {
#ifdef _WIN32
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
#else
    return text;
#endif
}

struct Sample {
    std::string name;
    std::string data;
};

std::vector<Sample> sampleTexts() {
    std::vector<Sample> samples;
    for (const auto& entry : std::filesystem::directory_iterator(GMF_EXAMPLES_DIR))
        if (entry.path().extension() == ".gmf")
            samples.push_back({entry.path().filename().string(), readFile(entry.path().string())});
    EXPECT_GE(samples.size(), 6u);
    return samples;
}

// The samples compiled in-process, and generated models with the kinds that only the decompiler
// knows (point-to-point constraints, angular dashpots).
std::vector<Sample> sampleBinaries() {
    std::vector<Sample> binaries;
    for (const Sample& text : sampleTexts()) {
        CompileRun run = compileText(text.data);
        EXPECT_EQ(run.status, 0) << text.name;
        binaries.push_back({text.name, run.binary});
    }
    for (std::uint64_t seed : {11u, 12u, 13u, 14u}) {
        binaries.push_back(
            {"generated model " + std::to_string(seed), gen::writeModel(gen::generateModel(seed))});
    }
    return binaries;
}

const UiEvent kTruncatedBox{UiEvent::Kind::Message, "Decompilation unsuccessfull!",
                            "Error! The file ends inside a chunk!\n", gmf::Icon::Warning};
const UiEvent kDecompiledBox{UiEvent::Kind::Message, "Decompilation successfull!",
                             "Binary GMF decompiled sucessfully!", gmf::Icon::None};

std::string lastLine(const std::string& console) {
    std::string_view s(console);
    if (!s.empty() && s.back() == '\n') s.remove_suffix(1);
    std::size_t start = s.rfind('\n');
    return std::string(start == std::string_view::npos ? s : s.substr(start + 1));
}

// A cut binary either decompiles (it was cut where the top-level walk may end) with the notice
// that it ends early, at the cut, or fails with the end-of-input line, which names an offset
// inside the cut data, and its box; a cut inside the magic is not a binary file at all.
::testing::AssertionResult endsCleanly(const DecompileRun& run, std::size_t cut) {
    std::vector<UiEvent> boxes = run.ui.messages();
    if (run.status == 0) {
        if (boxes != std::vector<UiEvent>{kDecompiledBox})
            return ::testing::AssertionFailure() << "status 0 without the success box";
        if (run.endsEarly.rfind("the file ends early, at byte " + std::to_string(cut) + ": ", 0) != 0)
            return ::testing::AssertionFailure()
                   << "converted without the notice at the cut: " << run.endsEarly;
        return ::testing::AssertionSuccess();
    }
    if (run.status != 1) return ::testing::AssertionFailure() << "status " << run.status;
    if (cut < 3) {
        if (run.console == "This is not a valid binary GMF file!\n" && boxes.empty())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "console: " << run.console;
    }
    const std::string line = lastLine(run.console);
    const std::string prefix = "Unexpected end of file at byte ";
    if (line.rfind(prefix, 0) != 0) return ::testing::AssertionFailure() << "last console line: " << line;
    std::size_t offset = std::stoul(line.substr(prefix.size()));
    if (offset < 3 || offset > cut)
        return ::testing::AssertionFailure() << "offset outside the data: " << line;
    if (line.find(" while reading ", prefix.size()) == std::string::npos)
        return ::testing::AssertionFailure() << "no field named: " << line;
    if (boxes != std::vector<UiEvent>{kTruncatedBox})
        return ::testing::AssertionFailure()
               << boxes.size() << " boxes, the first: " << (boxes.empty() ? "" : boxes[0].text);
    return ::testing::AssertionSuccess();
}

TEST(Truncation, EveryCutOfEverySampleBinaryEndsWithItsReason) {
    for (const Sample& sample : sampleBinaries()) {
        SCOPED_TRACE(sample.name);
        const DecompileRun whole = decompileBytes(sample.data);
        ASSERT_EQ(whole.status, 0);
        // A compiled model is whole; a generated one may hold size fields of any value, which the
        // notice believes where the chunks before had theirs right.
        if (!sample.name.starts_with("generated")) {
            EXPECT_EQ(whole.endsEarly, "");
        }
        int failures = 0;
        for (std::size_t cut = 0; cut < sample.data.size() && failures < 5; ++cut) {
            DecompileRun run = decompileBytes(std::string_view(sample.data).substr(0, cut));
            if (!endsCleanly(run, cut)) {
                ADD_FAILURE() << "cut at " << cut << " of " << sample.data.size() << ": "
                              << endsCleanly(run, cut).message();
                ++failures;
            }
        }
    }
}

// An object list cut between its objects, before its count is reached, used to end the list and
// the walk as if the file were complete: fewer than eight bytes begin no object.
TEST(Truncation, ObjectListCutBetweenItsObjectsIsTheEndOfInputError) {
    using gmf::ChunkType::GMID_ATTACHMENTPT;
    const Bytes point = Bytes().chunk(
        GMID_ATTACHMENTPT,
        Bytes().opt("A").chunk(gmf::ChunkType::NODE_TM, Bytes().opt("A").zeros(48)).str("data"));
    const std::string afterCount = binaryFile().header(gmf::ChunkType::OBJECT_LIST, 0).i32(2).data;
    const std::string afterFirst = afterCount + point.data;
    for (const std::string& boundary : {afterCount, afterFirst}) {
        for (std::size_t extra = 0; extra < 8; ++extra) {
            std::string cut = boundary + point.data.substr(0, extra);
            DecompileRun run = decompileBytes(cut);
            EXPECT_EQ(run.status, 1) << cut.size();
            EXPECT_EQ(lastLine(run.console), "Unexpected end of file at byte " +
                                                 std::to_string(boundary.size()) +
                                                 " while reading the next object of the OBJECT_LIST");
            EXPECT_EQ(run.ui.messages(), std::vector<UiEvent>{kTruncatedBox});
        }
    }
    // With its count reached, the list ends there and eight bytes of no known kind end the file.
    DecompileRun whole = decompileBytes(binaryFile().header(gmf::ChunkType::OBJECT_LIST, 0).i32(1).data +
                                        point.data + std::string(8, '\x7F'));
    EXPECT_EQ(whole.status, 0) << whole.console;
}

// A binary cut between chunks converts as it always did (status, standard output, the text), and
// one line on standard error says where the file ends and what was expected there; a batch says it
// before the file's unchanged "ok" line. Without it a broken-off download passed for a whole model.
TEST(Truncation, ConvertedCutBinaryIsNamedOnStandardError) {
    const std::string physics = compileText(readFile(std::string(GMF_EXAMPLES_DIR) + "/physics.gmf")).binary;
    const std::string objectListHeader = Bytes().u32(18).u32(2).data;
    const std::string pairsHeader = Bytes().u32(51).u32(2).data;
    // The last rigid-body collection ends where its disabled pairs would begin.
    const std::size_t beforePairs = physics.rfind(pairsHeader);
    ASSERT_NE(beforePairs, std::string::npos);
    const std::string scene = binaryFile().append(sceneChunk()).data;
    const struct {
        std::string name, data, notice;
    } cases[] = {
        {"garbage", "GMI garbage", "at byte 11: its last 4 bytes begin no chunk"},
        {"header", binaryFile().data,
         "at byte 7: a whole model ends with an OBJECT_LIST chunk, and none came"},
        {"scene", scene,
         "at byte " + std::to_string(scene.size()) +
             ": a whole model ends with an OBJECT_LIST chunk, and none came"},
        {"scene and a header's first byte", scene + "\x12",
         "at byte " + std::to_string(scene.size() + 1) + ": its last 1 byte begins no chunk"},
        {"physics", physics.substr(0, beforePairs),
         "at byte " + std::to_string(beforePairs) + ": inside the OBJECT_LIST chunk that begins at byte " +
             std::to_string(physics.find(objectListHeader)) + ", whose size field says it ends at byte " +
             std::to_string(physics.size())},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = dir.path(c.name + ".gmf");
        writeFile(input, c.data);
        const std::string notice = "warning: the file ends early, " + c.notice + "\n";
        ProcessResult single = runProcess(GMF_ARDUNE_EXE, {input, dir.path(c.name + ".txt")});
        EXPECT_EQ(single.status, 0) << single.err;
        EXPECT_TRUE(single.out.ends_with("\nDecompiled sucessfully!\n")) << single.out;
        EXPECT_NE(single.err.find("\nardune: " + notice), std::string::npos) << single.err;
        EXPECT_EQ(withoutCarriageReturns(readFile(dir.path(c.name + ".txt"))), decompileBytes(c.data).text);

        ProcessResult batch = runProcess(GMF_ARDUNE_EXE, {"-o", dir.path("out"), input});
        EXPECT_EQ(batch.status, 0) << batch.err;
        EXPECT_EQ(batch.out, input + ": ok\n1 converted, 0 failed\n");
        EXPECT_TRUE(batch.err.starts_with("ardune: " + input + ": " + notice)) << batch.err;
    }
    // A whole model says nothing of the kind.
    writeFile(dir.path("whole.gmf"), physics);
    ProcessResult whole = runProcess(GMF_ARDUNE_EXE, {dir.path("whole.gmf"), dir.path("whole.txt")});
    EXPECT_EQ(whole.status, 0);
    EXPECT_EQ(whole.err.find("ends early"), std::string::npos) << whole.err;
}

// The summary and the glTF export of a cut binary say it on standard error with the text
// conversion's line: in a single run (not with --quiet), and in a batch with the file's name before
// its result line. Their standard output and status stay as they were; they used to say nothing.
TEST(Truncation, CutBinaryIsNamedByTheOtherViews) {
    const std::string physics = compileText(readFile(std::string(GMF_EXAMPLES_DIR) + "/physics.gmf")).binary;
    // The last rigid-body collection ends where its disabled pairs would begin.
    const std::string cutData = physics.substr(0, physics.rfind(Bytes().u32(51).u32(2).data));
    TempDir dir;
    const std::string cut = dir.path("cut.gmf"), whole = dir.path("whole.gmf");
    writeFile(cut, cutData);
    writeFile(whole, physics);
    const std::string notice =
        "warning: the file ends early, at byte " + std::to_string(cutData.size()) + ": ";
    const struct {
        std::string name;
        std::vector<std::string> args;
        std::string out;     // standard output's start
        std::string before;  // what comes before the line on standard error ("" for a single run)
        bool told;
    } cases[] = {
        {"summary", {"--info", cut}, "", "", true},
        {"quiet summary", {"--info", "-q", cut}, "", "", false},
        {"summaries", {"--info", cut, whole}, "File " + cut + "\n", cut + ": ", true},
        {"export", {"--gltf", cut, dir.path("cut.glb")}, "Wrote the binary glTF file ", "", true},
        {"quiet export", {"--gltf", "-q", cut, dir.path("quiet.glb")}, "", "", false},
        {"exports",
         {"--gltf", "-o", dir.path("out"), cut},
         cut + ": ok\n1 converted, 0 failed\n",
         cut + ": ",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessResult run = runProcess(GMF_ARDUNE_EXE, c.args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(run.out.starts_with(c.out)) << run.out;
        if (c.told) {
            const std::string line = "ardune: " + c.before + notice;
            EXPECT_TRUE(run.err.starts_with(line) || run.err.find("\n" + line) != std::string::npos)
                << run.err;
            EXPECT_EQ(run.err.find("ends early"), run.err.rfind("ends early")) << run.err;  // once
        } else {
            EXPECT_EQ(run.err.find("ends early"), std::string::npos) << run.err;
        }
    }
}

// A failed compilation says why: readHeader's console line alone, or the reason's box followed
// by the input dump. Success shows its box.
::testing::AssertionResult endsCleanly(const CompileRun& run) {
    std::vector<UiEvent> boxes = run.ui.messages();
    if (run.status == 0) {
        if (!boxes.empty() && boxes.back().caption == "Compiling successful! :)" && !run.binary.empty())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "status 0 without the success box or the binary";
    }
    if (run.status != 1) return ::testing::AssertionFailure() << "status " << run.status;
    for (const UiEvent& box : boxes)
        if (box.caption == "Compiling successful! :)")
            return ::testing::AssertionFailure() << "status 1 after the success box";
    if (boxes.empty()) {
        if (run.console == "readHeader(): GMA header not found!\n" ||
            run.console == "readHeader(): *MODEL_TYPE is not \"Basic Model\"!\n")
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no box, console: " << run.console;
    }
    if (boxes.size() < 2 || boxes.back().caption != "Input File Dump" ||
        boxes[boxes.size() - 2].icon != gmf::Icon::Warning || boxes[boxes.size() - 2].text.empty())
        return ::testing::AssertionFailure()
               << "no reason before the input dump; last box: " << boxes.back().caption << ": "
               << boxes.back().text;
    return ::testing::AssertionSuccess();
}

TEST(Truncation, EveryCutOfEverySampleTextEndsWithItsReason) {
    for (const Sample& sample : sampleTexts()) {
        SCOPED_TRACE(sample.name);
        // The object list's closing brace is the last thing read: any cut before it must fail
        // when no question is answered Yes.
        const std::size_t complete = sample.data.find_last_of('}') + 1;
        int failures = 0;
        for (std::size_t cut = 0; cut <= sample.data.size() && failures < 5; ++cut) {
            std::string_view text = std::string_view(sample.data).substr(0, cut);
            for (bool yes : {false, true}) {
                CompileRun run = compileText(text, {}, yes);
                ::testing::AssertionResult clean = endsCleanly(run);
                if (clean && !yes && (run.status == 0) != (cut >= complete))
                    clean = ::testing::AssertionFailure() << "status " << run.status;
                if (!clean) {
                    ADD_FAILURE() << "cut at " << cut << " of " << sample.data.size()
                                  << (yes ? ", answering Yes: " : ": ") << clean.message();
                    ++failures;
                }
            }
        }
    }
}

}  // namespace
