// How a run meets its user: the choice between the terminal, the dialogs and the dropped-files
// flow, and that flow itself (folder dialog, conversions, one summary box) with the scripted Ui
// and the real drivers.
#include "platform/launch.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ardune/decompiler.h"
#include "belmire/compiler.h"
#include "tests/support/bytes.h"
#include "tests/support/run.h"
#include "tests/support/scripted_ui.h"

namespace {

using gmf::Front;
using testing_support::binaryFile;
using testing_support::fileExists;
using testing_support::readFile;
using testing_support::sceneChunk;
using testing_support::ScriptedUi;
using testing_support::TempDir;
using testing_support::UiEvent;
using testing_support::writeFile;

TEST(LaunchFront, ChoiceByPathsSessionAndFlag) {
    const std::set<std::string> existing = {"a.gmf", "b.gmf"};
    struct Case {
        const char* what;
        std::vector<std::string> paths;
        bool dialogs, noDialogs, ownConsole;
        Front front;
    };
    const Case cases[] = {
        {"no paths, no window session", {}, false, false, false, Front::Terminal},
        {"no paths, double-clicked", {}, true, false, true, Front::Dialogs},
        {"no paths, from a shell in a window session", {}, true, false, false, Front::Dialogs},
        {"one path given, the other asked in a dialog", {"a.gmf"}, true, false, false, Front::Dialogs},
        {"one dropped file", {"a.gmf"}, true, false, true, Front::Dialogs},
        {"--no-dialogs: the terminal", {"a.gmf"}, true, true, true, Front::Terminal},
        {"input and output from a shell", {"a.gmf", "b.gmf"}, true, false, false, Front::Terminal},
        {"input and a new output, desktop", {"a.gmf", "new.gmf"}, true, false, true, Front::Terminal},
        {"two files dropped", {"a.gmf", "b.gmf"}, true, false, true, Front::DroppedFiles},
        {"two existing files, --no-dialogs", {"a.gmf", "b.gmf"}, true, true, true, Front::Terminal},
        {"three paths in a window session",
         {"a.gmf", "b.gmf", "c.gmf"},
         true,
         false,
         false,
         Front::DroppedFiles},
        {"three paths, no window session",
         {"a.gmf", "b.gmf", "c.gmf"},
         false,
         false,
         false,
         Front::TooManyPaths},
        {"three paths, --no-dialogs", {"a.gmf", "b.gmf", "c.gmf"}, true, true, true, Front::TooManyPaths},
    };
    for (const Case& c : cases) {
        gmf::Options options;
        options.paths.assign(c.paths.begin(), c.paths.end());
        options.noDialogs = c.noDialogs;
        gmf::LaunchContext context{c.dialogs, c.ownConsole,
                                   [&](const std::string& p) { return existing.count(p) > 0; }};
        EXPECT_EQ(gmf::chooseFront(options, context), c.front) << c.what;
    }
}

TEST(DroppedFiles, FolderDialogThenOneSummaryBox) {
    ScriptedUi ui;
    ui.folders = {std::string("C:\\out")};
    std::vector<std::string> seenInputs;
    std::string seenDir;
    int status =
        gmf::convertDroppedFiles(ui, "ardune", "Pick a folder:", {"/m/a.gmf", "/m/b.gmf"},
                                 [&](const std::vector<std::string>& inputs, const std::string& dir) {
                                     seenInputs = inputs;
                                     seenDir = dir;
                                     return gmf::BatchOutcome{1, {{"/m/b.gmf", "bad magic"}}};
                                 });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(seenInputs, (std::vector<std::string>{"/m/a.gmf", "/m/b.gmf"}));
    EXPECT_EQ(seenDir, "C:\\out");
    const std::vector<UiEvent> expected = {
        {UiEvent::Kind::Folder, "Pick a folder:", "", gmf::Icon::None},
        {UiEvent::Kind::Message, "ardune",
         "1 of 2 files converted into C:\\out.\n\n1 failed:\nb.gmf: bad magic", gmf::Icon::Warning},
    };
    EXPECT_EQ(ui.events, expected);

    // All converted: an information box and exit 0.
    ScriptedUi good;
    good.folders = {std::string("D:\\x")};
    EXPECT_EQ(gmf::convertDroppedFiles(good, "belmire", "t", {"a", "b"},
                                       [](const std::vector<std::string>&, const std::string&) {
                                           return gmf::BatchOutcome{2, {}};
                                       }),
              0);
    ASSERT_EQ(good.messages().size(), 1u);
    EXPECT_EQ(good.messages()[0].text, "2 of 2 files converted into D:\\x.");
    EXPECT_EQ(good.messages()[0].icon, gmf::Icon::Information);

    // The folder dialog cancelled: nothing converted, no box.
    ScriptedUi cancelled;
    bool ran = false;
    EXPECT_EQ(gmf::convertDroppedFiles(cancelled, "ardune", "t", {"a", "b"},
                                       [&](const std::vector<std::string>&, const std::string&) {
                                           ran = true;
                                           return gmf::BatchOutcome{};
                                       }),
              1);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(cancelled.messages().empty());
}

TEST(DroppedFiles, SummaryNamesTheFirstFailuresAndCountsTheRest) {
    gmf::BatchOutcome outcome{3, {}};
    for (int i = 0; i < 7; ++i)
        outcome.failures.push_back({"/m/f" + std::to_string(i) + ".gmf", "why " + std::to_string(i)});
    EXPECT_EQ(gmf::batchSummary(outcome, "/out", 2),
              "3 of 10 files converted into /out.\n\n7 failed:\nf0.gmf: why 0\nf1.gmf: why 1\n(and 5 more)");
    EXPECT_EQ(gmf::batchSummary({0, {{"/m/only.gmf", "x"}}}, "/o"),
              "0 of 1 file converted into /o.\n\n1 failed:\nonly.gmf: x");
}

// The in-process batch over the real drivers: each file into the folder under its own name, the
// failure box as the reason, the success boxes not shown, questions asked of the user's Ui.
TEST(DroppedFiles, EachFileThroughTheDriver) {
    TempDir in, out;
    const std::string model = binaryFile().append(sceneChunk("dropped")).data;
    writeFile(in.path("one.gmf"), model);
    writeFile(in.path("two.gmf"), model);
    writeFile(in.path("bad.gmf"), "not a model");
    writeFile(out.path("two.gmf"), "old");
    ScriptedUi ui;
    gmf::Options options;
    options.quiet = true;
    const std::vector<std::string> inputs = {in.path("one.gmf"), in.path("missing.gmf"), in.path("bad.gmf"),
                                             in.path("two.gmf"), out.path("two.gmf")};
    gmf::BatchOutcome outcome = gmf::convertEach(ui, inputs, out.root(), options, ardune::runArdune);
    EXPECT_EQ(outcome.converted, 2u);
    ASSERT_EQ(outcome.failures.size(), 3u);
    EXPECT_EQ(outcome.failures[0].input, in.path("missing.gmf"));
    // The failure box's text, without its "Error! ".
    EXPECT_EQ(outcome.failures[0].reason.substr(0, 12), "cannot open ") << outcome.failures[0].reason;
    EXPECT_NE(outcome.failures[0].reason.find("missing.gmf"), std::string::npos)
        << outcome.failures[0].reason;
    // A failure reported on the console only.
    EXPECT_EQ(outcome.failures[1].input, in.path("bad.gmf"));
    EXPECT_EQ(outcome.failures[1].reason, "not converted (the console shows why)");
    EXPECT_FALSE(fileExists(out.path("bad.gmf")));
    // A second input of the same name is not converted over the first one's output.
    EXPECT_EQ(outcome.failures[2].input, out.path("two.gmf"));
    EXPECT_EQ(outcome.failures[2].reason, "another input has the same file name");
    EXPECT_EQ(readFile(out.path("one.gmf")).substr(0, 3), "GMA");
    EXPECT_EQ(readFile(out.path("two.gmf")), readFile(out.path("one.gmf")));
    EXPECT_TRUE(ui.events.empty());  // no dialog, no box: the summary is the caller's

    // The inputs' own folder as the output folder: each output would be its input.
    ScriptedUi same;
    gmf::BatchOutcome refused =
        gmf::convertEach(same, {in.path("one.gmf")}, in.root(), options, ardune::runArdune);
    EXPECT_EQ(refused.converted, 0u);
    ASSERT_EQ(refused.failures.size(), 1u);
    EXPECT_EQ(refused.failures[0].reason, "its output would replace it: choose another folder");
    EXPECT_EQ(readFile(in.path("one.gmf")), model);

    // belmire's questions go to the user; the answer decides the file.
    std::string text =
        "GMA\n*GABRIEL_ASCIIEXPORT\t1\n*MODEL_TYPE\tBasic Model\n"
        "*SCENE\n{\n\t*SCENE_FILENAME\tx\n\t*SCENE_FIRSTFRAME\t0\n\t*SCENE_LASTFRAMX\t100\n"
        "\t*SCENE_FRAMESPEED\t30\n\t*SCENE_TICKSPERFRAME\t160\n\t*SCENE_BACKGROUND_STATIC\t0x000000\n"
        "\t*SCENE_AMBIENT_STATIC\t0x191919\n}\n"
        "*MATERIAL_LIST\n{\n\t*MATERIAL_COUNT\t0\n}\n*OBJECT_LIST\n{\n\t*OBJECT_COUNT\t0\n}";
    writeFile(in.path("asks.gmf"), text);
    writeFile(in.path("asks too.gmf"), text);
    ScriptedUi asked({}, {true, false});
    gmf::BatchOutcome answered = gmf::convertEach(asked, {in.path("asks.gmf"), in.path("asks too.gmf")},
                                                  out.root(), options, belmire::runBelmire);
    EXPECT_EQ(asked.questions().size(), 2u);
    EXPECT_TRUE(asked.messages().empty());
    EXPECT_EQ(answered.converted, 1u);
    ASSERT_EQ(answered.failures.size(), 1u);
    EXPECT_EQ(answered.failures[0].input, in.path("asks too.gmf"));
    EXPECT_FALSE(answered.failures[0].reason.empty());
    EXPECT_EQ(readFile(out.path("asks.gmf")).substr(0, 3), "GMI");
    EXPECT_FALSE(fileExists(out.path("asks too.gmf")));
}

}  // namespace
