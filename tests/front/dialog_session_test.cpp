// A run in the system's dialogs with the real drivers and a scripted Ui: the input's form checked
// before the save dialog, Cancel ending the run, the save dialog beside the input, refusals that
// ask again, and the boxes that a person reads at the end.
#include "front/dialog_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ardune/decompiler.h"
#include "belmire/compiler.h"
#include "front/front_choice.h"
#include "tests/support/bytes.h"
#include "tests/support/run.h"
#include "tests/support/scripted_ui.h"

namespace {

using testing_support::binaryFile;
using testing_support::fileExists;
using testing_support::readFile;
using testing_support::sceneChunk;
using testing_support::ScriptedUi;
using testing_support::TempDir;
using testing_support::UiEvent;
using testing_support::writeFile;

const gmf::ProgramInfo kArdune{
    .name = "ardune", .description = "", .takesAnswers = false, .writesGltf = true, .writesFloats = true};
const gmf::ProgramInfo kBelmire{.name = "belmire",
                                .description = "",
                                .takesAnswers = true,
                                .warns = true,
                                .readsGltf = true,
                                .readsText = true};

int runArdune(ScriptedUi& ui, const gmf::Options& options = {}) {
    return gmf::runInDialogs(ui, gmf::sessionProgramOf(kArdune, options), options, ardune::runArdune);
}

int runBelmire(ScriptedUi& ui, const gmf::Options& options = {}) {
    return gmf::runInDialogs(ui, gmf::sessionProgramOf(kBelmire, options), options, belmire::runBelmire);
}

std::string binaryModel() {
    return binaryFile().append(sceneChunk("session")).data;
}

// A model of the other form, or no model at all, is answered at once: one box that names the
// file and the program that takes it, no save dialog, exit 1.
TEST(DialogSession, WrongFormOneBoxBeforeTheSaveDialog) {
    TempDir dir;
    writeFile(dir.path("scene.gmf"), testing_support::kMinimalText);
    writeFile(dir.path("ship.gmf"), binaryModel());
    writeFile(dir.path("notes.txt"), "a shopping list");
    writeFile(dir.path("empty.gmf"), "");
    struct Case {
        bool belmire;
        const char* file;
        std::string box;
    };
    const Case cases[] = {
        {false, "scene.gmf",
         "scene.gmf is a text model, which belmire compiles: drop it on belmire instead.\n\n"
         "ardune takes binary models."},
        {true, "ship.gmf",
         "ship.gmf is a binary model, which ardune decompiles: drop it on ardune instead.\n\n"
         "belmire takes text models."},
        {false, "notes.txt",
         "notes.txt is not a GMF model: it begins neither with GMI (a binary model, which ardune "
         "decompiles) nor with GMA (a text model, which belmire compiles)."},
        {true, "empty.gmf", "empty.gmf is empty: it is not a GMF model.\n\nbelmire takes text models."},
    };
    for (const Case& c : cases) {
        ScriptedUi ui({dir.path(c.file), dir.path("out.gmf")});
        EXPECT_EQ(c.belmire ? runBelmire(ui) : runArdune(ui), 1) << c.file;
        ASSERT_EQ(ui.dialogs.size(), 1u) << c.file;
        EXPECT_FALSE(ui.dialogs[0].save) << c.file;
        const std::vector<UiEvent> expected = {
            {UiEvent::Kind::Message, c.belmire ? "belmire" : "ardune", c.box, gmf::Icon::Warning}};
        EXPECT_EQ(ui.messages(), expected) << c.file;
        EXPECT_FALSE(fileExists(dir.path("out.gmf"))) << c.file;
    }
}

// Cancel in either file dialog ends the run at once, the same in both programs: no further
// dialog, no box, exit 1.
TEST(DialogSession, CancelEndsTheRunWithoutABox) {
    TempDir dir;
    writeFile(dir.path("ship.gmf"), binaryModel());
    writeFile(dir.path("scene.gmf"), testing_support::kMinimalText);
    for (bool belmire : {false, true}) {
        ScriptedUi open({std::nullopt});
        EXPECT_EQ(belmire ? runBelmire(open) : runArdune(open), 1);
        EXPECT_EQ(open.dialogs.size(), 1u) << belmire;
        EXPECT_TRUE(open.messages().empty()) << belmire;

        ScriptedUi save({dir.path(belmire ? "scene.gmf" : "ship.gmf"), std::nullopt});
        EXPECT_EQ(belmire ? runBelmire(save) : runArdune(save), 1);
        EXPECT_EQ(save.dialogs.size(), 2u) << belmire;
        EXPECT_TRUE(save.messages().empty()) << belmire;
    }
}

// The save dialog opens in the input's folder with the name the output takes beside it, and its
// title names the input. The success box names the file written, the format's words under it.
TEST(DialogSession, SaveDialogBesideTheInputAndTheSuccessBox) {
    TempDir dir;
    writeFile(dir.path("ship.gmf"), binaryModel());
    writeFile(dir.path("scene.txt.gmf"), testing_support::kMinimalText);
    writeFile(dir.path("plain.gmf"), testing_support::kMinimalText);
    struct Case {
        bool belmire;
        const char* input;
        const char* suggested;
        const char* title;
        std::string box;
    };
    const Case cases[] = {
        {false, "ship.gmf", "ship.txt.gmf", "Select ASCII GMF File destination: (for ship.gmf)",
         "ship.gmf was decompiled into ship.txt.gmf.\n\nBinary GMF decompiled sucessfully!"},
        {true, "scene.txt.gmf", "scene.gmf", "Select Binary GMF File destination: (for scene.txt.gmf)",
         "scene.txt.gmf was compiled into scene.gmf.\n\nThe file has been compiled successfully!"},
        {true, "plain.gmf", "plain.bin.gmf", "Select Binary GMF File destination: (for plain.gmf)",
         "plain.gmf was compiled into plain.bin.gmf.\n\nThe file has been compiled successfully!"},
    };
    for (const Case& c : cases) {
        ScriptedUi ui({dir.path(c.input), dir.path(c.suggested)});
        EXPECT_EQ(c.belmire ? runBelmire(ui) : runArdune(ui), 0) << c.input;
        ASSERT_EQ(ui.dialogs.size(), 2u) << c.input;
        EXPECT_EQ(ui.dialogs[1].folder, dir.root()) << c.input;
        EXPECT_EQ(ui.dialogs[1].name, c.suggested) << c.input;
        EXPECT_EQ(ui.dialogs[1].title, c.title) << c.input;
        const std::vector<UiEvent> expected = {
            {UiEvent::Kind::Message, c.belmire ? "belmire" : "ardune", c.box, gmf::Icon::Information}};
        EXPECT_EQ(ui.messages(), expected) << c.input;
        EXPECT_EQ(readFile(dir.path(c.suggested)).substr(0, 3), c.belmire ? "GMI" : "GMA") << c.input;
    }
}

// An output that is the input, or a model of the form the program reads, is refused with advice
// a dialog user can follow, and the save dialog comes again; --force lets the model be replaced.
TEST(DialogSession, RefusedOutputsAskAgain) {
    TempDir dir;
    const std::string model = binaryModel();
    writeFile(dir.path("ship.gmf"), model);
    writeFile(dir.path("other.gmf"), model);
    ScriptedUi ui({dir.path("ship.gmf"), dir.path("ship.gmf"), dir.path("other.gmf"), std::nullopt});
    EXPECT_EQ(runArdune(ui), 1);
    ASSERT_EQ(ui.dialogs.size(), 4u);
    const std::vector<UiEvent> expected = {
        {UiEvent::Kind::Message, "ardune",
         "ship.gmf is the file being converted: choose another name for the text model.", gmf::Icon::Warning},
        {UiEvent::Kind::Message, "ardune",
         "other.gmf is a binary model, which ardune would replace with a text one: choose another name.",
         gmf::Icon::Warning},
    };
    EXPECT_EQ(ui.messages(), expected);
    EXPECT_EQ(readFile(dir.path("ship.gmf")), model);
    EXPECT_EQ(readFile(dir.path("other.gmf")), model);

    gmf::Options force;
    force.settings.force = true;
    ScriptedUi forced({dir.path("ship.gmf"), dir.path("other.gmf")});
    EXPECT_EQ(runArdune(forced, force), 0);
    EXPECT_EQ(readFile(dir.path("other.gmf")).substr(0, 3), "GMA");
}

// A failed conversion ends with one box: the plain sentence naming the file, then the format's
// message and the console's reason; nothing written.
TEST(DialogSession, FailureOneBoxLedByAPlainSentence) {
    TempDir dir;
    const std::string model = binaryModel();
    writeFile(dir.path("cut.gmf"), model.substr(0, model.size() - 5));
    ScriptedUi ui({dir.path("cut.gmf"), dir.path("cut.txt.gmf")});
    EXPECT_EQ(runArdune(ui), 1);
    ASSERT_EQ(ui.messages().size(), 1u);
    const std::string box = ui.messages()[0].text;
    EXPECT_EQ(box.substr(0, box.find("\n\n")),
              "cut.gmf is incomplete or damaged: it ends before the model does; nothing was written.");
    EXPECT_NE(box.find("\n\nError! The file ends inside a chunk!"), std::string::npos) << box;
    EXPECT_NE(box.find("\n\nUnexpected end of file at byte "), std::string::npos) << box;
    EXPECT_EQ(ui.messages()[0].icon, gmf::Icon::Warning);
    EXPECT_FALSE(fileExists(dir.path("cut.txt.gmf")));

    // An output that cannot be written: the sentence names it.
    writeFile(dir.path("ship.gmf"), model);
    ScriptedUi unwritable({dir.path("ship.gmf"), dir.path("missing/ship.txt.gmf")});
    EXPECT_EQ(runArdune(unwritable), 1);
    ASSERT_EQ(unwritable.messages().size(), 1u);
    const std::string written = unwritable.messages()[0].text;
    EXPECT_EQ(written.substr(0, written.find("\n\n")),
              "ship.txt.gmf could not be written; no file was changed.");

    // A failure that the format shows in no box: the reason alone under the sentence.
    std::string other = testing_support::kMinimalText;
    other.replace(other.find("Basic Model"), 11, "Other Model");
    writeFile(dir.path("other.gmf"), other);
    ScriptedUi silent({dir.path("other.gmf"), dir.path("other.bin.gmf")});
    EXPECT_EQ(runBelmire(silent), 1);
    const std::vector<UiEvent> expected = {{UiEvent::Kind::Message, "belmire",
                                            "other.gmf could not be compiled; nothing was written.\n\n"
                                            "readHeader(): *MODEL_TYPE is not \"Basic Model\"!",
                                            gmf::Icon::Warning}};
    EXPECT_EQ(silent.messages(), expected);
}

// belmire's question in the dialogs: its own title, the file and line, the format's question,
// what Yes and No do; after No, one box.
TEST(DialogSession, QuestionAndOneBoxAfterNo) {
    TempDir dir;
    std::string asking = testing_support::kMinimalText;
    asking.replace(asking.find("LASTFRAME"), 9, "LASTFRAMX");
    writeFile(dir.path("asks.gmf"), asking);
    ScriptedUi ui({dir.path("asks.gmf"), dir.path("asks.bin.gmf")}, {false});
    EXPECT_EQ(runBelmire(ui), 1);
    const std::vector<UiEvent> expected = {
        {UiEvent::Kind::Dialog, "Select ASCII GMF File to compile:", "", gmf::Icon::None},
        {UiEvent::Kind::Dialog, "Select Binary GMF File destination: (for asks.gmf)", "", gmf::Icon::None},
        {UiEvent::Kind::Question, "belmire: a question about asks.gmf",
         "Line 8 of asks.gmf is not what belmire expected there.\n\n"
         "readInt(): Expected *SCENE_LASTFRAME, but found *SCENE_LASTFRAMX instead!\n Ignore and "
         "continue?\n\n"
         "asks.gmf, line 8:\n*SCENE_LASTFRAMX\t100\n\n"
         "Yes: compile the line as read, what is missing as zeros.\n"
         "No: stop, and leave the output as it was.",
         gmf::Icon::None},
        {UiEvent::Kind::Message, "belmire",
         "belmire stopped at line 8 of asks.gmf, as you answered No; nothing was written.\n\n"
         "Compilation unsuccessful!",
         gmf::Icon::Warning},
    };
    EXPECT_EQ(ui.events, expected);
    EXPECT_FALSE(fileExists(dir.path("asks.bin.gmf")));

    // Yes: the compilation goes on and the success box comes.
    ScriptedUi yes({dir.path("asks.gmf"), dir.path("asks.bin.gmf")}, {true});
    EXPECT_EQ(runBelmire(yes), 0);
    ASSERT_EQ(yes.messages().size(), 1u);
    EXPECT_EQ(yes.messages()[0].text,
              "asks.gmf was compiled into asks.bin.gmf.\n\nThe file has been compiled successfully!");

    // A question about the whole model says its own answers: the read back keeps or drops the
    // output, not a line.
    std::string counted = readFile(std::string(GMF_EXAMPLES_DIR) + "/geometry.gmf");
    const std::string faces = "\t\t\t*MESH_NUMFACES\t2\n";
    counted.insert(counted.find(faces) + faces.size(), "\t\t\t*MESH_NUMTVERTEX\t3\n");
    writeFile(dir.path("counted.gmf"), counted);
    ScriptedUi unread({dir.path("counted.gmf"), dir.path("counted.bin.gmf")}, {true, true, false});
    EXPECT_EQ(runBelmire(unread), 1);
    const auto questions = unread.questions();
    ASSERT_EQ(questions.size(), 3u);
    EXPECT_TRUE(
        questions[2].text.ends_with("Keep it anyway?\n\n"
                                    "Yes: keep the compiled model, which ardune cannot read.\n"
                                    "No: stop, and leave the output as it was."))
        << questions[2].text;
    EXPECT_FALSE(fileExists(dir.path("counted.bin.gmf")));
}

}  // namespace
