// Every question and failure of belmire points at the place in the text where the word that does
// not fit stands: in-process on a table of typical hand edits of a sample, and on standard error
// as compilers show it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "belmire/compiler.h"
#include "belmire/info.h"
#include "tests/support/run.h"

namespace {

using namespace testing_support;

std::vector<std::string> sampleLines() {
    const std::string text = readFile(std::string(GMF_EXAMPLES_DIR) + "/geometry.gmf");
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(at, end - at));
        at = end;
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l;
    return text;
}

struct HandEdit {
    const char* name;
    std::function<void(std::vector<std::string>&)> edit;  // on the lines, numbered from 0
    std::size_t line, column;
    std::string lineText;
    std::string message;
};

TEST(MessagePlaces, TypicalHandEditsPointAtTheWordThatDoesNotFit) {
    const std::vector<std::string> sample = sampleLines();
    ASSERT_EQ(sample[7], "\t*SCENE_LASTFRAME\t100\n");
    ASSERT_EQ(sample[40], "\t\t\t\t*MESH_VERTEX\t1\t1.000000\t-1.000000\t0.000000\n");
    const HandEdit edits[] = {
        {"keyword typo", [](auto& l) { l[7] = "\t*SCENE_LASTFRAMX\t100\n"; }, 8, 2, "\t*SCENE_LASTFRAMX\t100",
         "readInt(): Expected *SCENE_LASTFRAME, but found *SCENE_LASTFRAMX instead!\n Ignore and continue?"},
        {"a word where a number belongs", [](auto& l) { l[8] = "\t*SCENE_FRAMESPEED\tthirty\n"; }, 9, 20,
         "\t*SCENE_FRAMESPEED\tthirty",
         "readInt(): Expected *SCENE_TICKSPERFRAME, but found thirty instead!\n Ignore and continue?"},
        {"1,5 for 1.5", [](auto& l) { l[40] = "\t\t\t\t*MESH_VERTEX\t1\t1,5\t-1.000000\t0.000000\n"; }, 41,
         21, "\t\t\t\t*MESH_VERTEX\t1\t1,5\t-1.000000\t0.000000",
         "closeBracket(): Expected closing bracket, found ,5 instead!\n"},
        {"1,5 for 1.5 in a transform", [](auto& l) { l[30] = "\t\t\t*TM_ROW3 0.000000\t0,5\t0.000000\n"; },
         31, 23, "\t\t\t*TM_ROW3 0.000000\t0,5\t0.000000",
         "closeBracket(): Expected closing bracket, found ,5 instead!\n"},
        {"a deleted line", [](auto& l) { l.erase(l.begin() + 47); }, 48, 4, "\t\t\t}",
         "readGeoMesh(): *MESH_FACE_LIST holds 1 of its 2 entries! Ignore and continue?"},
        {"a deleted keyword line", [](auto& l) { l.erase(l.begin() + 7); }, 8, 2, "\t*SCENE_FRAMESPEED\t30",
         "readInt(): Expected *SCENE_LASTFRAME, but found *SCENE_FRAMESPEED instead!\n Ignore and continue?"},
        {"a missing brace", [](auto& l) { l.erase(l.begin() + 38); }, 39, 5,
         "\t\t\t\t*MESH_VERTEX\t0\t-1.000000\t-1.000000\t0.000000",
         "openBracket(): Expected opening bracket, found *MESH_VERTEX instead!\n"},
        {"an extra list entry", [](auto& l) { l.insert(l.begin() + 42, l[41]); }, 44, 5,
         "\t\t\t\t*MESH_VERTEX\t3\t-1.000000\t1.000000\t0.000000",
         "readGeoMesh(): *MESH_VERTEX_LIST holds 5 entries, more than its 4!\n"
         "closeBracket(): Expected closing bracket, found *MESH_VERTEX instead!\n"},
        {"a mesh keyword typo", [](auto& l) { l[60] = "\t\t\t*BACKFACE_CUL\t1\n"; }, 61, 4,
         "\t\t\t*BACKFACE_CUL\t1", "Unknown mesh parameter *BACKFACE_CUL! Ignore and continue?"},
        {"the normals dropped", [](auto& l) { l.erase(l.begin() + 49, l.begin() + 60); }, 52, 3, "\t\t}",
         "readGeoMesh(): *MESH_NORMALS is missing, but the mesh needs 2 entries (one per face)! Ignore and "
         "continue?"},
        {"an unknown object", [](auto& l) { l[20] = "\t*GEOMOBJEKT\n"; }, 21, 2, "\t*GEOMOBJEKT",
         "readObjectList(): Unknown object type *GEOMOBJEKT!\n"},
        {"the text cut short", [](auto& l) { l.resize(50); }, 50, 17, "\t\t\t*MESH_NORMALS",
         "Unexpected end of file: expected {!\n"},
    };
    for (const HandEdit& e : edits) {
        SCOPED_TRACE(e.name);
        std::vector<std::string> lines = sample;
        e.edit(lines);
        ScriptedUi ui;
        std::string console;
        EXPECT_EQ(belmire::compileModel(joined(lines), ui, console, {}, "geometry.gmf"), 1);
        ASSERT_FALSE(ui.places.empty());
        EXPECT_EQ(ui.places[0], (UiPlace{"geometry.gmf", e.line, e.column, e.lineText, e.message}));
        // The place goes with the first box or question, whose text it carries.
        ASSERT_FALSE(ui.events.empty());
        EXPECT_EQ(ui.events[0].text, e.message);

        // belmire --info compiles the text the same way: the same first question, at the same place.
        ScriptedUi infoUi;
        std::string infoConsole, summary;
        EXPECT_EQ(belmire::summarizeText(joined(lines), false, infoUi, infoConsole, summary, "geometry.gmf"),
                  1);
        ASSERT_FALSE(infoUi.places.empty());
        EXPECT_EQ(infoUi.places[0], ui.places[0]);
    }
}

// On standard error: "FILE:LINE:COLUMN: MESSAGE", the line, a caret, then the lines the program
// has always printed, unchanged. The abort after a No points nowhere again: the question did.
TEST(MessagePlaces, StandardErrorShowsThePlaceAsCompilersDo) {
    TempDir dir;
    const std::string in = dir.path("edited.gmf"), out = dir.path("out.gmf");
    std::vector<std::string> lines = sampleLines();
    lines[7] = "\t*SCENE_LASTFRAMX\t100\n";
    writeFile(in, joined(lines));
    writeFile(out, "before\n");
    ProcessResult no = runProcess(GMF_BELMIRE_EXE, {"--no", in, out});
    EXPECT_EQ(no.status, 1);
    EXPECT_EQ(readFile(out), "before\n");
    EXPECT_EQ(no.err,
              in + ":8:2: readInt(): Expected *SCENE_LASTFRAME, but found *SCENE_LASTFRAMX instead! Ignore "
                   "and continue?\n"
                   "\t*SCENE_LASTFRAMX\t100\n"
                   "\t^\n"
                   "An error has occured!: readInt(): Expected *SCENE_LASTFRAME, but found "
                   "*SCENE_LASTFRAMX instead!\n Ignore and continue? [y/n] n (from --no)\n"
                   "Compilation aborted.: Compilation unsuccessful!\n"
                   "Input File Dump: *SCENE_FRAMESPEED\t30\n\t*SCENE_TICKSPERFRAME\t160\n"
                   "\t*SCENE_BACKGROU\n");

    // A failure without a question: the place, then its box and the dump.
    lines = sampleLines();
    lines.erase(lines.begin() + 38);
    writeFile(in, joined(lines));
    ProcessResult brace = runProcess(GMF_BELMIRE_EXE, {"--yes", in, out});
    EXPECT_EQ(brace.status, 1);
    EXPECT_EQ(readFile(out), "before\n");
    EXPECT_EQ(
        brace.err.substr(0, brace.err.find("Input File Dump")),
        in + ":39:5: openBracket(): Expected opening bracket, found *MESH_VERTEX instead!\n"
             "\t\t\t\t*MESH_VERTEX\t0\t-1.000000\t-1.000000\t0.000000\n"
             "\t\t\t\t^\n"
             "An error has occured!: openBracket(): Expected opening bracket, found *MESH_VERTEX instead!\n");

    // Yes to a count that lies: the question and its place, then the output as ever.
    lines = sampleLines();
    lines.erase(lines.begin() + 47);
    writeFile(in, joined(lines));
    ProcessResult yes = runProcess(GMF_BELMIRE_EXE, {"--yes", in, out});
    EXPECT_EQ(yes.status, 0);
    EXPECT_EQ(yes.err,
              in +
                  ":48:4: readGeoMesh(): *MESH_FACE_LIST holds 1 of its 2 entries! Ignore and continue?\n"
                  "\t\t\t}\n"
                  "\t\t\t^\n"
                  "An error has occured!: readGeoMesh(): *MESH_FACE_LIST holds 1 of its 2 entries! "
                  "Ignore and continue? [y/n] y (from --yes)\n"
                  "*MESH_NUMFACES says 2, but the list holds 1 entry: set it to 1 (1 less)\n" +
                  yes.err.substr(yes.err.find("Compiling successful!")));
    EXPECT_NE(readFile(out), "before\n");
}

}  // namespace
