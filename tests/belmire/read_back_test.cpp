// belmire reads its own output back with the model reader before it replaces the output file. A
// mesh whose counts were answered away gives a binary the reader cannot read: that is asked
// about, No leaves the output as it was, Yes keeps it and a batch says so on the file's line.
#include <gtest/gtest.h>

#include <string>

#include "belmire/compiler.h"
#include "tests/support/run.h"

namespace {

using namespace testing_support;

// The sample with texture vertices counted and no list of them: two questions, then a binary
// whose mesh the reader cannot find the end of.
std::string countedAway() {
    std::string text = readFile(std::string(GMF_EXAMPLES_DIR) + "/geometry.gmf");
    const std::string faces = "\t\t\t*MESH_NUMFACES\t2\n";
    return text.insert(text.find(faces) + faces.size(), "\t\t\t*MESH_NUMTVERTEX\t3\n");
}

TEST(ReadBack, AnOutputTheReaderCannotReadIsAskedAbout) {
    TempDir dir;
    const std::string in = dir.path("counts.gmf"), out = dir.path("out.gmf");
    writeFile(in, countedAway());
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "refused");
        writeFile(out, "before\n");
        ScriptedUi ui({}, {true, true, keep});
        const gmf::ConversionOutcome outcome = belmire::convertFile({in, out}, ui, [](std::string_view) {});
        const auto questions = ui.questions();
        ASSERT_EQ(questions.size(), 3u);
        EXPECT_EQ(
            questions[2].text,
            "The compiled model cannot be read back: Unknown Object Type at byte 483 (chunk header 00 00 00 "
            "00 80 3F 00 00)\n Keep it anyway?");
        EXPECT_EQ(outcome.status, keep ? 0 : 1);
        EXPECT_EQ(outcome.unreadable, keep);
        if (keep) {
            EXPECT_EQ(readFile(out), compileText(countedAway(), {}, true).binary);
        } else {
            EXPECT_EQ(readFile(out), "before\n");
            EXPECT_EQ(ui.messages().back().text, "Compilation unsuccessful!");
        }
    }
    // A model the reader reads is not asked about.
    ScriptedUi plain;
    writeFile(in, readFile(std::string(GMF_EXAMPLES_DIR) + "/geometry.gmf"));
    EXPECT_EQ(belmire::convertFile({in, out}, plain, [](std::string_view) {}).status, 0);
    EXPECT_TRUE(plain.questions().empty());
}

TEST(ReadBack, ABatchSaysTheFileWasWrittenButCannotBeReadBack) {
    TempDir dir;
    const std::string in = dir.path("counts.gmf");
    writeFile(in, countedAway());
    const ProcessResult yes = runProcess(GMF_BELMIRE_EXE, {"--yes", "-o", dir.path("out"), in});
    EXPECT_EQ(yes.status, 0);
    EXPECT_EQ(yes.out, in + ": written, cannot be read back\n1 converted, 0 failed\n");
    EXPECT_TRUE(fileExists(dir.path("out/counts.gmf")));
    // To standard output too.
    const ProcessResult piped = runProcess(GMF_BELMIRE_EXE, {"--yes", in, "-"});
    EXPECT_EQ(piped.status, 0);
    EXPECT_NE(piped.err.find("The compiled model cannot be read back: "), std::string::npos) << piped.err;
}

}  // namespace
