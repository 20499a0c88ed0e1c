// How a run meets its user: the choice between the terminal, the dialogs and the dropped-files
// flow, and that flow itself (folder dialog, the batch, one summary box) with the scripted Ui
// and the real conversions.
#include "front/front_choice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ardune/decompiler.h"
#include "belmire/compiler.h"
#include "tests/support/bytes.h"
#include "tests/support/run.h"
#include "tests/support/scripted_ui.h"

namespace {

namespace fs = std::filesystem;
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
    const std::set<std::string> folders = {"models"};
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
        // A folder is a batch of its files, alone or with others; from a shell, a second path
        // is still the OUTPUT.
        {"one folder dropped", {"models"}, true, false, true, Front::DroppedFiles},
        {"one folder given in a window session", {"models"}, true, false, false, Front::DroppedFiles},
        {"one folder, --no-dialogs", {"models"}, true, true, true, Front::Terminal},
        {"one folder, no window session", {"models"}, false, false, false, Front::Terminal},
        {"a file and a folder dropped", {"a.gmf", "models"}, true, false, true, Front::DroppedFiles},
        {"a folder and a file dropped", {"models", "a.gmf"}, true, false, true, Front::DroppedFiles},
        {"a file and a folder from a shell", {"a.gmf", "models"}, true, false, false, Front::Terminal},
        {"a file and a missing path, desktop", {"a.gmf", "new.gmf"}, true, false, true, Front::Terminal},
    };
    for (const Case& c : cases) {
        gmf::Options options;
        options.paths.assign(c.paths.begin(), c.paths.end());
        options.noDialogs = c.noDialogs;
        gmf::LaunchContext context{c.dialogs, c.ownConsole,
                                   [&](const std::string& p) { return existing.count(p) > 0; },
                                   [&](const std::string& p) { return folders.count(p) > 0; }};
        EXPECT_EQ(gmf::chooseFront(options, context), c.front) << c.what;
    }
}

// Files and a folder dropped: one folder dialog, the batch through the real driver (the folder's
// *.gmf files under their relative paths, a missing and a broken file failing on their own), and
// one box with the counts and the reasons.
TEST(DroppedFiles, FolderDialogBatchAndOneSummaryBox) {
    TempDir in, out;
    const std::string model = binaryFile().append(sceneChunk("dropped")).data;
    fs::create_directories(in.path("folder/sub"));
    writeFile(in.path("one.gmf"), model);
    writeFile(in.path("bad.gmf"), "not a model");
    writeFile(in.path("folder/two.gmf"), model);
    writeFile(in.path("folder/sub/three.GMF"), model);
    writeFile(in.path("folder/sub/notes.txt"), "not an input");
    ScriptedUi ui;
    ui.folders = {out.root()};
    gmf::BatchOptions options;
    options.settings.quiet = true;
    const std::vector<std::string> inputs = {in.path("one.gmf"), in.path("missing.gmf"), in.path("folder"),
                                             in.path("bad.gmf")};
    EXPECT_EQ(gmf::convertDroppedFiles(ui, "ardune", "Pick a folder:", inputs, options, ardune::convertFile),
              1);

    const std::vector<UiEvent> expected = {
        {UiEvent::Kind::Folder, "Pick a folder:", "", gmf::Icon::None},
        {UiEvent::Kind::Message, "ardune",
         "3 of 5 files converted into " + out.root() + ".\n\n2 failed:\nmissing.gmf: cannot open " +
             in.path("missing.gmf") +
             ": No such file or directory\nbad.gmf: This is not a valid binary GMF file!",
         gmf::Icon::Warning},
    };
    EXPECT_EQ(ui.events, expected);
    for (const char* converted : {"one.gmf", "two.gmf", "sub/three.GMF"})
        EXPECT_EQ(readFile(out.path(converted)).substr(0, 3), "GMA") << converted;
    EXPECT_FALSE(fileExists(out.path("bad.gmf")));
    EXPECT_FALSE(fileExists(out.path("sub/notes.txt")));
    // The picker opened where the dropped files are.
    EXPECT_EQ(ui.folderStarts, std::vector<std::string>{in.root()});

    // All converted: an information box and exit 0.
    TempDir again;
    ScriptedUi good;
    good.folders = {again.root()};
    EXPECT_EQ(gmf::convertDroppedFiles(good, "ardune", "t", {in.path("one.gmf"), in.path("folder")}, options,
                                       ardune::convertFile),
              0);
    ASSERT_EQ(good.messages().size(), 1u);
    EXPECT_EQ(good.messages()[0].text, "3 of 3 files converted into " + again.root() + ".");
    EXPECT_EQ(good.messages()[0].icon, gmf::Icon::Information);

    // The folder dialog cancelled: nothing converted, no box.
    ScriptedUi cancelled;
    bool ran = false;
    auto convert = [&](const gmf::ConversionJob&, gmf::Ui&, const gmf::ConsoleSink&) {
        ran = true;
        return gmf::ConversionOutcome{};
    };
    EXPECT_EQ(gmf::convertDroppedFiles(cancelled, "ardune", "t", {in.path("one.gmf"), in.path("bad.gmf")},
                                       options, convert),
              1);
    EXPECT_FALSE(ran);
    ASSERT_EQ(cancelled.events.size(), 1u);
    EXPECT_EQ(cancelled.events[0].kind, UiEvent::Kind::Folder);
}

// Files dropped and their own folder chosen: with the beside word of the drops, each output
// is written beside its input under a name of its own; without it, the plan is refused.
TEST(DroppedFiles, IntoTheInputsOwnFolder) {
    TempDir in;
    const std::string model = binaryFile().append(sceneChunk("dropped")).data;
    fs::create_directories(in.path("folder"));
    writeFile(in.path("one.gmf"), model);
    writeFile(in.path("two.gmf"), model);
    writeFile(in.path("folder/three.gmf"), model);
    struct Case {
        std::vector<std::string> inputs;
        std::string folder;
        std::vector<std::string> written;
    };
    const Case cases[] = {
        {{in.path("one.gmf"), in.path("two.gmf")},
         in.root(),
         {in.path("one.txt.gmf"), in.path("two.txt.gmf")}},
        {{in.path("folder")}, in.path("folder"), {in.path("folder/three.txt.gmf")}},
    };
    for (const Case& c : cases) {
        for (bool beside : {false, true}) {
            ScriptedUi ui;
            ui.folders = {c.folder};
            gmf::BatchOptions options;
            options.settings.quiet = true;
            if (beside) options.naming.beside = ".txt";
            EXPECT_EQ(gmf::convertDroppedFiles(ui, "ardune", "t", c.inputs, options, ardune::convertFile),
                      beside ? 0 : 1)
                << c.folder;
            ASSERT_EQ(ui.messages().size(), 1u);
            const std::string box = ui.messages()[0].text;
            if (beside) {
                const std::string n = std::to_string(c.written.size());
                EXPECT_EQ(box, n + " of " + n + (c.written.size() == 1 ? " file" : " files") +
                                   " converted into " + c.folder + ".");
            } else {
                EXPECT_EQ(box.find("Nothing was converted:"), 0u) << box;
            }
            for (const std::string& written : c.written) {
                EXPECT_EQ(fileExists(written), beside) << written;
                if (beside) {
                    EXPECT_EQ(readFile(written).substr(0, 3), "GMA") << written;
                }
            }
        }
    }
    EXPECT_EQ(readFile(in.path("one.gmf")), model);
    EXPECT_EQ(readFile(in.path("folder/three.gmf")), model);
}

// A plan the batch refuses as a whole writes nothing and gives one box that says why.
TEST(DroppedFiles, RefusedPlanOneBoxNothingWritten) {
    TempDir in, out;
    const std::string model = binaryFile().append(sceneChunk("dropped")).data;
    fs::create_directories(in.path("a"));
    fs::create_directories(in.path("b"));
    writeFile(in.path("a/x.gmf"), model);
    writeFile(in.path("b/x.gmf"), model);
    struct Case {
        const char* what;
        std::vector<std::string> inputs;
        std::string folder;
        std::string box;
    };
    const Case cases[] = {
        {"the inputs' own folder",
         {in.path("a/x.gmf")},
         in.path("a"),
         "Nothing was converted:\n  " + in.path("a/x.gmf") + " would be written over the input " +
             in.path("a/x.gmf")},
        {"two inputs of one name",
         {in.path("a/x.gmf"), in.path("b/x.gmf")},
         out.root(),
         "Nothing was converted:\n  " + in.path("a/x.gmf") + " and " + in.path("b/x.gmf") +
             " would both be written to " + out.path("x.gmf")},
    };
    for (const Case& c : cases) {
        ScriptedUi ui;
        ui.folders = {c.folder};
        bool ran = false;
        auto convert = [&](const gmf::ConversionJob&, gmf::Ui&, const gmf::ConsoleSink&) {
            ran = true;
            return gmf::ConversionOutcome{};
        };
        EXPECT_EQ(gmf::convertDroppedFiles(ui, "belmire", "t", c.inputs, {}, convert), 1) << c.what;
        EXPECT_FALSE(ran) << c.what;
        ASSERT_EQ(ui.messages().size(), 1u) << c.what;
        EXPECT_EQ(ui.messages()[0].text, c.box) << c.what;
        EXPECT_EQ(ui.messages()[0].icon, gmf::Icon::Warning) << c.what;
        EXPECT_EQ(readFile(in.path("a/x.gmf")), model) << c.what;
    }
    EXPECT_FALSE(fileExists(out.path("x.gmf")));
}

// belmire's questions are asked in the user's boxes, one at a time however many files convert
// at once, each naming its file; the answer decides the file.
TEST(DroppedFiles, QuestionsOneBoxAtATime) {
    // Asks while another question is open are counted; each box stays open a moment so that
    // conversions running at once would meet.
    struct OverlapUi : ScriptedUi {
        std::atomic<int> open{0};
        std::atomic<int> overlaps{0};
        bool askYesNo(std::string_view caption, std::string_view text) override {
            if (open.fetch_add(1) > 0) ++overlaps;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            bool answer = ScriptedUi::askYesNo(caption, text);
            --open;
            return answer;
        }
    };
    TempDir in, out;
    std::string asking = testing_support::kMinimalText;
    asking.replace(asking.find("LASTFRAME"), 9, "LASTFRAMX");  // an unknown keyword: a question
    std::vector<std::string> inputs;
    for (int i = 0; i < 6; ++i) {
        inputs.push_back(in.path("asks" + std::to_string(i) + ".gmf"));
        writeFile(inputs.back(), asking);
    }
    OverlapUi ui;
    ui.folders = {out.root()};
    ui.answers = {true, false, true, false, true, false};
    gmf::BatchOptions options;
    options.settings.quiet = true;
    EXPECT_EQ(gmf::convertDroppedFiles(ui, "belmire", "t", inputs, options, belmire::convertFile), 1);
    EXPECT_EQ(ui.overlaps.load(), 0);
    const std::vector<UiEvent> questions = ui.questions();
    ASSERT_EQ(questions.size(), 6u);
    // Each question names its file in its title, and gives the line and what Yes and No do; the
    // files answered Yes are converted, the others not.
    std::set<std::string> asked;
    for (std::size_t q = 0; q < questions.size(); ++q) {
        const std::string& text = questions[q].text;
        const std::string prefix = "belmire: a question about ";
        ASSERT_EQ(questions[q].caption.substr(0, prefix.size()), prefix);
        const std::string name = questions[q].caption.substr(prefix.size());
        ASSERT_TRUE(asked.insert(name).second) << text;
        EXPECT_EQ(text.substr(0, text.find('\n')),
                  "Line 8 of " + name + " is not what belmire expected there.");
        EXPECT_NE(text.find("\nYes: "), std::string::npos) << text;
        const std::string output = out.path(name);
        EXPECT_EQ(fileExists(output), q % 2 == 0) << text;
        if (q % 2 == 0) {
            EXPECT_EQ(readFile(output).substr(0, 3), "GMI") << text;
        }
    }
    ASSERT_EQ(ui.messages().size(), 1u);
    EXPECT_NE(ui.messages()[0].text.find("3 of 6 files converted"), std::string::npos)
        << ui.messages()[0].text;
    EXPECT_NE(ui.messages()[0].text.find("(answered No)"), std::string::npos) << ui.messages()[0].text;
}

TEST(DroppedFiles, SummaryNamesTheFirstFailuresAndCountsTheRest) {
    gmf::BatchResult result;
    result.converted = 3;
    for (int i = 0; i < 7; ++i)
        result.failures.push_back({"/m/f" + std::to_string(i) + ".gmf", "why " + std::to_string(i)});
    EXPECT_EQ(gmf::batchSummary(result, "/out", 2),
              "3 of 10 files converted into /out.\n\n7 failed:\nf0.gmf: why 0\nf1.gmf: why 1\n(and 5 more)");
    gmf::BatchResult one;
    one.failures = {{"/m/only.gmf", "x"}};
    EXPECT_EQ(gmf::batchSummary(one, "/o"), "0 of 1 file converted into /o.\n\n1 failed:\nonly.gmf: x");
}

}  // namespace
