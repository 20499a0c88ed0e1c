// --info of every example, as text and JSON, exactly; belmire's --info of the example's text is
// the same summary, read from the binary it compiles in memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ardune/views.h"
#include "belmire/info.h"
#include "tests/support/run.h"

namespace {

using namespace testing_support;

std::string summaryOfBinary(const std::string& binary, bool json) {
    ScriptedUi ui;
    std::string summary, console;
    {
        ardune::TextWriter out([&](std::string_view s) { console.append(s); });
        EXPECT_EQ(ardune::summarizeModel(binary, json, summary, out, ui), 0) << console;
    }
    EXPECT_EQ(console, "");
    EXPECT_TRUE(ui.messages().empty());
    return summary;
}

TEST(Info, OfEveryExampleAsTextAndJson) {
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(GMF_EXAMPLES_DIR)) {
        if (entry.path().extension() != ".gmf") continue;
        const std::string name = entry.path().stem().string();
        const std::string text = readFile(entry.path().string());
        CompileRun compiled = compileText(text);
        ASSERT_EQ(compiled.status, 0) << name;
        for (bool json : {false, true}) {
            const std::string expected =
                readFile(std::string(GMF_GOLDEN_DIR) + "/info/" + name + (json ? ".json" : ".txt"));
            EXPECT_EQ(summaryOfBinary(compiled.binary, json), expected) << name << (json ? " json" : " text");
            ScriptedUi ui;
            std::string console, summary;
            EXPECT_EQ(belmire::summarizeText(text, json, ui, console, summary), 0) << name;
            EXPECT_EQ(summary, expected) << "belmire " << name;
            // The compilation's boxes, all but its report of success: nothing is written.
            std::vector<UiEvent> boxes = compiled.ui.messages();
            ASSERT_FALSE(boxes.empty());
            EXPECT_EQ(boxes.back().caption, "Compiling successful! :)");
            boxes.pop_back();
            EXPECT_EQ(ui.messages(), boxes) << name;
            EXPECT_EQ(console, compiled.console) << name;
        }
        ++checked;
    }
    EXPECT_GE(checked, 6);
}

TEST(Info, BelmireFailsAsItsCompilationFailsAndGivesNoSummary) {
    ScriptedUi info, plain;
    std::string console, summary;
    const std::string text = "GMA\n*GABRIEL_ASCIIEXPORT\t3\n*MODEL_TYPE\tBasic Model\n*SCENE\n{\n";
    EXPECT_EQ(belmire::summarizeText(text, false, info, console, summary), 1);
    EXPECT_TRUE(summary.empty());
    CompileRun run = compileText(text);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(console, run.console);
    EXPECT_EQ(info.messages(), run.ui.messages());
}

}  // namespace
