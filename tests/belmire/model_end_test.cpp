// Text after the object list's closing brace is read by nothing: it is asked about at its place
// rather than dropped without a word. No (the answer without a terminal) leaves the output as it
// was; Yes compiles what the text up to the brace holds.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/run.h"

namespace {

using namespace testing_support;

TEST(ModelEnd, TextAfterTheObjectListIsAskedAbout) {
    const CompileRun plain = compileText(kMinimalText + "\n\n \t\r\n");
    ASSERT_EQ(plain.status, 0);
    EXPECT_TRUE(plain.ui.questions().empty());
    const std::size_t lastLine = 21;  // the object list's closing brace
    for (const std::string& after :
         {std::string("\n\t*GEOMOBJECT\n\t{\n"), std::string("\n}\n"), std::string(" }")}) {
        SCOPED_TRACE(after);
        const std::string text = kMinimalText + after;
        const CompileRun no = compileText(text, {false});
        EXPECT_EQ(no.status, 1);
        EXPECT_EQ(no.binary, "");
        ASSERT_EQ(no.ui.questions().size(), 1u);
        EXPECT_EQ(no.ui.questions()[0].text, "Text after the end of the model! Ignore and continue?");
        ASSERT_FALSE(no.ui.places.empty());
        const std::size_t line = after[0] == ' ' ? lastLine : lastLine + 1;
        EXPECT_EQ(no.ui.places[0].line, line);
        const CompileRun yes = compileText(text, {true});
        EXPECT_EQ(yes.status, 0);
        EXPECT_TRUE(yes.binary == plain.binary);
    }
}

// As a process without a terminal: No, and the output untouched.
TEST(ModelEnd, WithoutATerminalTheAnswerIsNoAndTheOutputStays) {
    TempDir dir;
    const std::string in = dir.path("pasted.gmf"), out = dir.path("out.gmf");
    writeFile(in, kMinimalText + "\n*GEOMOBJECT\n");
    writeFile(out, "before\n");
    const ProcessResult r = runProcess(GMF_BELMIRE_EXE, {in, out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(readFile(out), "before\n");
    EXPECT_NE(
        r.err.find(in + ":22:1: Text after the end of the model! Ignore and continue?\n*GEOMOBJECT\n^\n"),
        std::string::npos)
        << r.err;
}

}  // namespace
