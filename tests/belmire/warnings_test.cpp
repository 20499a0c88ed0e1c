// Warnings: a hand edit that belmire reads as another value than the line says is shown at its
// place, and changes nothing that is compiled. Each edit of the table has a twin that writes the
// value as it is read: both give the same bytes, console, boxes, questions and status, and the
// twin warns of nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "belmire/compiler.h"
#include "platform/threads/thread_pool.h"
#include "tests/support/run.h"

namespace {

using namespace testing_support;

std::vector<std::string> sampleLines(const std::string& name) {
    const std::string text = readFile(std::string(GMF_EXAMPLES_DIR) + "/" + name);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(at, end - at));
        at = end;
    }
    return lines;
}

std::string withLine(std::vector<std::string> lines, std::size_t line, const std::string& text) {
    lines.at(line - 1) = text + "\n";
    std::string joined;
    for (const std::string& l : lines) joined += l;
    return joined;
}

struct HandEdit {
    const char* name;
    const char* sample;
    std::size_t line;    // from 1, as messages count
    std::string edited;  // the line as a person edits it
    std::string twin;    // the line as it is read; empty: no line reads the same without a warning
    std::string place;   // "LINE:COLUMN"
    std::string message, expected, suggestion;
};

TEST(Warnings, HandEditsWarnAtTheirPlaceAndCompileAsTheyAlwaysDid) {
    const HandEdit edits[] = {
        {"a colour with letters past F", "materials.gmf", 23, "\t\t*MATERIAL_DIFFUSE\t0xZZZZZZ",
         "\t\t*MATERIAL_DIFFUSE\t0xCACACA", "23:21", "the colour 0xZZZZZZ is not 0x and six hex digits",
         "*MATERIAL_DIFFUSE wants a colour 0xRRGGBB; found 0xZZZZZZ, read as 0xCACACA", ""},
        {"a colour of five digits", "materials.gmf", 23, "\t\t*MATERIAL_DIFFUSE\t0xB2B2B",
         "\t\t*MATERIAL_DIFFUSE\t0xB2B2B0", "23:21", "the colour 0xB2B2B is not 0x and six hex digits",
         "*MATERIAL_DIFFUSE wants a colour 0xRRGGBB; found 0xB2B2B, read as 0xB2B2B0", ""},
        {"a colour of seven digits", "materials.gmf", 24, "\t\t*MATERIAL_SPECULAR\t0xE5E5E5E",
         "\t\t*MATERIAL_SPECULAR\t0xE5E5E5", "24:22", "the colour 0xE5E5E5E is not 0x and six hex digits",
         "*MATERIAL_SPECULAR wants a colour 0xRRGGBB; found 0xE5E5E5E, read as 0xE5E5E5", ""},
        {"a colour left out", "materials.gmf", 22, "\t\t*MATERIAL_AMBIENT", "\t\t*MATERIAL_AMBIENT\t0x000000",
         "22:20", "*MATERIAL_AMBIENT has no colour",
         "*MATERIAL_AMBIENT wants a colour 0xRRGGBB; found nothing, read as 0x000000", ""},
        {"a word outside its table", "materials.gmf", 29, "\t\t*MATERIAL_SHADING\tPhong",
         "\t\t*MATERIAL_SHADING\tOther", "29:21", "unknown word \"Phong\" for *MATERIAL_SHADING",
         "*MATERIAL_SHADING takes Blinn or Other; found \"Phong\", read as Other", ""},
        {"a word that begins with a table's word", "materials.gmf", 33, "\t\t*MATERIAL_XP_TYPE\tFilters",
         "\t\t*MATERIAL_XP_TYPE\tFilter", "33:21", "unknown word \"Filters\" for *MATERIAL_XP_TYPE",
         "*MATERIAL_XP_TYPE takes Filter or Other; found \"Filters\", read as Filter", ""},
        {"a number left out", "materials.gmf", 25, "\t\t*MATERIAL_SHINE", "\t\t*MATERIAL_SHINE\t0", "25:18",
         "*MATERIAL_SHINE has no value", "*MATERIAL_SHINE wants a number; found nothing, read as 0", ""},
        {"a word for a number", "materials.gmf", 26, "\t\t*MATERIAL_SHINESTRENGTH\thalf",
         "\t\t*MATERIAL_SHINESTRENGTH\t0 half", "26:27", "expected a number after *MATERIAL_SHINESTRENGTH",
         "*MATERIAL_SHINESTRENGTH wants a number; found half, read as 0", ""},
        {"a float too large", "materials.gmf", 25, "\t\t*MATERIAL_SHINE\t1e40", "\t\t*MATERIAL_SHINE\tinf",
         "25:19", "the number 1e40 is too large for a float",
         "*MATERIAL_SHINE wants a number from -3.4e38 to 3.4e38; found 1e40, read as inf", ""},
        {"a decimal comma", "materials.gmf", 25, "\t\t*MATERIAL_SHINE\t0,1", "\t\t*MATERIAL_SHINE\t0 ,1",
         "25:20", "a decimal comma in 0,1",
         "*MATERIAL_SHINE wants numbers with a dot; found 0,1, read as 0 followed by the text ,1",
         "write 0.1"},
        {"a map slot misspelt", "materials.gmf", 43, "\t\t\t\t*MAP_DIFUSE", "\t\t\t\t*MAP_DIFFUSE", "43:5",
         "unknown map slot *MAP_DIFUSE",
         "the slot line takes *MAP_DIFFUSE, *MAP_SELFILLUM or *MAP_OPACITY; found *MAP_DIFUSE, read as "
         "*MAP_DIFFUSE",
         "did you mean *MAP_DIFFUSE?"},
        {"a keyword one letter long", "materials.gmf", 30, "\t\t*MATERIAL_XP_FALLOFFF\t0.000000",
         "\t\t*MATERIAL_XP_FALLOFF\t0.000000", "30:3",
         "unknown keyword *MATERIAL_XP_FALLOFFF, read as *MATERIAL_XP_FALLOFF",
         "the line is read as *MATERIAL_XP_FALLOFF, whose leading characters it begins with",
         "did you mean *MATERIAL_XP_FALLOFF?"},
        {"a value joined to its keyword", "geometry.gmf", 9, "\t*SCENE_FRAMESPEED30",
         "\t*SCENE_FRAMESPEED\t0", "9:19", "the value is joined to the keyword *SCENE_FRAMESPEED",
         "*SCENE_FRAMESPEED wants a tab or a blank before its value; found *SCENE_FRAMESPEED30, read as "
         "*SCENE_FRAMESPEED with the value 0",
         ""},
        {"an integer past 32 bits", "geometry.gmf", 9, "\t*SCENE_FRAMESPEED\t99999999999",
         "\t*SCENE_FRAMESPEED\t1215752191", "9:20", "the integer 99999999999 is out of range",
         "*SCENE_FRAMESPEED wants an integer from -2147483648 to 2147483647; found 99999999999, read as "
         "1215752191",
         ""},
        {"a vertex of two coordinates", "geometry.gmf", 41, "\t\t\t\t*MESH_VERTEX\t1\t1.000000\t-1.000000",
         "\t\t\t\t*MESH_VERTEX\t1\t1.000000\t-1.000000\t0", "41:38", "*MESH_VERTEX holds 2 of its 3 values",
         "*MESH_VERTEX wants 3 numbers; found nothing after 2, and the rest are read as 0", ""},
        {"a transform row of two numbers", "geometry.gmf", 31, "\t\t\t*TM_ROW3 0.000000\t0.000000",
         "\t\t\t*TM_ROW3 0.000000\t0.000000\t0", "31:30", "*TM_ROW3 holds 2 of its 3 values",
         "*TM_ROW3 wants 3 numbers; found nothing after 2, and the rest are read as 0", ""},
        {"a mesh keyword one letter long", "geometry.gmf", 61, "\t\t\t*BACKFACE_CULLL\t1",
         "\t\t\t*BACKFACE_CULL\t1", "61:4", "unknown keyword *BACKFACE_CULLL, read as *BACKFACE_CULL",
         "the line is read as *BACKFACE_CULL, whose leading characters it begins with",
         "did you mean *BACKFACE_CULL?"},
        {"a plural keyword", "geometry.gmf", 62, "\t\t\t*MATERIAL_REFS\t0", "\t\t\t*MATERIAL_REF\t0", "62:4",
         "unknown keyword *MATERIAL_REFS, read as *MATERIAL_REF",
         "the line is read as *MATERIAL_REF, whose leading characters it begins with",
         "did you mean *MATERIAL_REF?"},
        {"an object keyword one letter long", "geometry.gmf", 21, "\t*GEOMOBJECTS", "\t*GEOMOBJECT", "21:2",
         "unknown keyword *GEOMOBJECTS, read as *GEOMOBJECT",
         "the line is read as *GEOMOBJECT, whose leading characters it begins with",
         "did you mean *GEOMOBJECT?"},
        {"a brace doubled", "geometry.gmf", 186, "}}", "}", "186:2", "text joined to the brace } is not read",
         "a brace stands alone on its line; found }}, read as }", ""},
        {"blanks after a name", "geometry.gmf", 23, "\t\t*NODE_NAME\tBase  ", "", "23:18",
         "blanks at the end of the value of *NODE_NAME",
         "*NODE_NAME takes the whole rest of its line: the value is read as \"Base  \", 2 blanks at its end "
         "included",
         ""},
        {"a list line deleted above", "geometry.gmf", 41,
         "\t\t\t\t*MESH_VERTEX\t2\t1.000000\t-1.000000\t0.000000",
         "\t\t\t\t*MESH_VERTEX\t1\t1.000000\t-1.000000\t0.000000", "41:5",
         "*MESH_VERTEX has the index 2 at the list's place 1",
         "a list's entries are read in their order, whatever their index column says: this one is read as "
         "entry 1, and so are the later ones by their places (was a line deleted or added above?)",
         ""},
        {"a face normal's index", "geometry.gmf", 56,
         "\t\t\t\t*MESH_FACENORMAL\t5\t0.000000\t0.000000\t1.000000",
         "\t\t\t\t*MESH_FACENORMAL\t1\t0.000000\t0.000000\t1.000000", "56:5",
         "*MESH_FACENORMAL has the index 5 at the list's place 1",
         "a list's entries are read in their order, whatever their index column says: this one is read as "
         "entry 1, and so are the later ones by their places (was a line deleted or added above?)",
         ""},
        {"a face corner past the vertices", "geometry.gmf", 47,
         "\t\t\t\t*MESH_FACE\t   0\tA:   0\tB:   1\tC:   9\t*MESH_MTLID 0", "", "47:5",
         "corner 3 of *MESH_FACE is 9, past the 4 entries of *MESH_VERTEX_LIST",
         "*MESH_FACE wants corners from 0 to 3 (places in *MESH_VERTEX_LIST); found 9, written as it is", ""},
        {"a negative face corner", "geometry.gmf", 48,
         "\t\t\t\t*MESH_FACE\t   1\tA:   -1\tB:   2\tC:   3\t*MESH_MTLID 0", "", "48:5",
         "corner 1 of *MESH_FACE is -1, past the 4 entries of *MESH_VERTEX_LIST",
         "*MESH_FACE wants corners from 0 to 3 (places in *MESH_VERTEX_LIST); found -1, written as it is",
         ""},
        {"a texture face corner past the texture vertices", "geometry.gmf", 110,
         "\t\t\t\t*MESH_TFACE\t2\t0\t4\t1", "", "110:5",
         "corner 2 of *MESH_TFACE is 4, past the 4 entries of *MESH_TVERTLIST",
         "*MESH_TFACE wants corners from 0 to 3 (places in *MESH_TVERTLIST); found 4, written as it is", ""},
        {"a channel's texture face past its own texture vertices", "geometry.gmf", 127,
         "\t\t\t\t\t*MESH_TFACE\t2\t1\t3\t0", "", "127:6",
         "corner 2 of *MESH_TFACE is 3, past the 3 entries of *MESH_TVERTLIST",
         "*MESH_TFACE wants corners from 0 to 2 (places in *MESH_TVERTLIST); found 3, written as it is", ""},
        {"a colour face corner past the colour vertices", "geometry.gmf", 161,
         "\t\t\t\t*MESH_TFACE\t3\t1\t1\t2", "", "161:5",
         "corner 3 of *MESH_TFACE is 2, past the 2 entries of *MESH_CVERTLIST",
         "*MESH_TFACE wants corners from 0 to 1 (places in *MESH_CVERTLIST); found 2, written as it is", ""},
        {"a material reference in a model without materials", "geometry.gmf", 62, "\t\t\t*MATERIAL_REF\t2",
         "", "62:18", "*MATERIAL_REF 2 names a material, but the model has none",
         "*MATERIAL_REF wants 0 in a model whose *MATERIAL_COUNT is 0; found 2, written as it is", ""},
        {"a parent misspelt", "geometry.gmf", 68, "\t\t*NODE_PARENT\tBsae", "", "68:16",
         "*NODE_PARENT Bsae names no object of the list",
         "*NODE_PARENT wants the *NODE_NAME of another object; found Bsae, written as it is (the object has "
         "no "
         "parent in the model)",
         "did you mean Base?"},
        {"an object renamed but not its node transform", "geometry.gmf", 67, "\t\t*NODE_NAME\tCover", "",
         "72:15", "the *NODE_NAME of *NODE_TM is not the object's name Cover",
         "the *NODE_NAME inside *NODE_TM repeats the object's own; found Lid, written as it is (was one of "
         "the "
         "two renamed?)",
         ""},
        {"a decimal comma in a list", "geometry.gmf", 41, "\t\t\t\t*MESH_VERTEX\t1\t1,5\t-1.000000\t0.000000",
         "", "41:21", "a decimal comma in 1,5",
         "*MESH_VERTEX wants numbers with a dot; found 1,5, read as 1 followed by the text ,5", "write 1.5"},
    };
    for (const HandEdit& e : edits) {
        SCOPED_TRACE(e.name);
        const std::vector<std::string> sample = sampleLines(e.sample);
        CompileRun edited = compileText(withLine(sample, e.line, e.edited));
        ASSERT_EQ(edited.warningCount, 1u) << edited.warnings;
        std::string want = "<input>:" + e.place + ": warning: " + e.message + "\n";
        EXPECT_EQ(edited.warnings.substr(0, edited.warnings.find('\n') + 1), want);
        const std::size_t caret = edited.warnings.find("^\n");
        ASSERT_NE(caret, std::string::npos);
        want = e.expected + "\n" + (e.suggestion.empty() ? "" : e.suggestion + "\n");
        EXPECT_EQ(edited.warnings.substr(caret + 2), want);
        if (e.twin.empty()) continue;
        CompileRun twin = compileText(withLine(sample, e.line, e.twin));
        EXPECT_EQ(twin.warnings, "");
        EXPECT_EQ(edited.status, twin.status);
        EXPECT_TRUE(edited.binary == twin.binary);
        EXPECT_EQ(edited.console, twin.console);
        EXPECT_EQ(edited.ui.events, twin.ui.events);
    }
}

// A parent may name an object that comes after it, and after a geometry object, whose mesh block
// closes before the object's own.
TEST(Warnings, AParentNamesAnObjectAfterAGeometryObject) {
    const std::vector<std::string> sample = sampleLines("geometry.gmf");
    // Base, the first object, made a child of Lid, the second; Lid's own parent is Base.
    CompileRun run = compileText(withLine(sample, 23, "\t\t*NODE_NAME\tBase\n\t\t*NODE_PARENT\tLid"));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.warnings, "");
}

// The samples and the text ardune writes of their binaries warn of nothing.
TEST(Warnings, TheSamplesAndArdunesTextOfThemWarnOfNothing) {
    for (const char* name :
         {"constraints.gmf", "geometry.gmf", "lights.gmf", "materials.gmf", "physics.gmf", "pivot.gmf"}) {
        SCOPED_TRACE(name);
        CompileRun sample = compileText(readFile(std::string(GMF_EXAMPLES_DIR) + "/" + name));
        ASSERT_EQ(sample.status, 0);
        EXPECT_EQ(sample.warnings, "");
        DecompileRun text = decompileBytes(sample.binary);
        ASSERT_EQ(text.status, 0);
        EXPECT_EQ(compileText(text.text).warnings, "");
    }
}

// A long list is read in parts on several threads: a warning in one part is shown once, in the
// text's order among the others, and with strict it fails the compilation at its line.
TEST(Warnings, AListReadInPartsWarnsOnceInOrder) {
    if (gmf::ThreadPool::instance().concurrency() < 2) GTEST_SKIP() << "one thread: no parts";
    constexpr int kEntries = 100000;
    std::string text = "\t\t*MESH\n\t\t{\n\t\t\t*TIMEVALUE\t0\n\t\t\t*MESH_NUMVERTEX\t" +
                       std::to_string(kEntries) +
                       "\n\t\t\t*MESH_NUMFACES\t0\n\t\t\t*MESH_VERTEX_LIST\n\t\t\t{\n";
    const int wrapped[] = {10, 70000};  // in the first part and in a later one
    for (int i = 0; i < kEntries; ++i) {
        const bool wraps = i == wrapped[0] || i == wrapped[1];
        text += "\t\t\t\t*MESH_VERTEX\t" + std::to_string(i) + "\t1.000000\t" +
                (wraps ? "1e40" : "2.000000") + "\t3.000000\n";
    }
    text += "\t\t\t}\n\t\t}\n\t}\n";
    for (bool strict : {false, true}) {
        SCOPED_TRACE(strict ? "strict" : "warnings shown");
        Fragment f(text, {}, 0);
        std::vector<std::string> shown;
        belmire::WarningSink sink{strict, [&](std::string_view lines) { shown.emplace_back(lines); }};
        f.c.warnings = &sink;
        if (!strict) {
            belmire::readGeoMesh(f.c);
            EXPECT_GT(f.c.listsReadInParts, 0u);
            ASSERT_EQ(shown.size(), 2u);
            EXPECT_EQ(sink.count, 2u);
            // The column of the second number: after the indentation, the keyword, the index and the first.
            for (int k = 0; k < 2; ++k) {
                const std::size_t column = 4 + 13 + std::to_string(wrapped[k]).size() + 1 + 9 + 1;
                EXPECT_EQ(shown[k].substr(0, shown[k].find(": warning")),
                          "<input>:" + std::to_string(wrapped[k] + 8) + ":" + std::to_string(column));
            }
        } else {
            EXPECT_THROW(belmire::readGeoMesh(f.c), belmire::CompileAborted);
            EXPECT_TRUE(shown.empty());
            ASSERT_FALSE(f.ui.places.empty());
            EXPECT_EQ(f.ui.places[0].line, std::size_t(wrapped[0] + 8));
            EXPECT_EQ(sink.count, 1u);
        }
    }
}

// As processes: the warnings on standard error with their count at the end, --quiet keeps only the
// count, a batch names each file's warnings on its result line, and --strict fails the file with
// the first one, leaving its output as it was, alone, with -o DIR and with --info. Standard output
// and the bytes are those of the twin that warns of nothing.
// A line deleted from a long list, and faces whose corners pass the vertices: one warning of each
// kind for the list, at its first entry, and one note that counts the others, whether the list is
// read in parts (the deletion in the first part or in a later one) or line after line.
TEST(Warnings, AListWarnsOfItsFirstMisplacedEntryAndCountsTheOthers) {
    constexpr int kEntries = 100000;
    std::string vertices;
    for (int i = 0; i < 3; ++i)
        vertices += "\t\t\t\t*MESH_VERTEX\t" + std::to_string(i) + "\t0.0\t0.0\t0.0\n";
    const std::string head =
        "\t\t*MESH\n\t\t{\n\t\t\t*TIMEVALUE\t0\n\t\t\t*MESH_NUMVERTEX\t3\n\t\t\t*MESH_NUMFACES\t" +
        std::to_string(kEntries - 1) + "\n\t\t\t*MESH_VERTEX_LIST\n\t\t\t{\n" + vertices +
        "\t\t\t}\n\t\t\t*MESH_FACE_LIST\n\t\t\t{\n";
    const int pastCorners[] = {20, 30000, 90000};
    for (int deleted : {10, 70000}) {
        std::string text = head;
        for (int i = 0; i < kEntries; ++i) {
            if (i == deleted) continue;
            const bool past =
                std::find(std::begin(pastCorners), std::end(pastCorners), i) != std::end(pastCorners);
            text += "\t\t\t\t*MESH_FACE\t" + std::to_string(i) + "\tA:   0\tB:   " + (past ? "3" : "1") +
                    "\tC:   2\t*MESH_MTLID 0\n";
        }
        text += "\t\t\t}\n\t\t}\n\t}\n";
        std::vector<std::string> byParts;
        for (bool parts : {true, false}) {
            SCOPED_TRACE(std::to_string(deleted) + (parts ? " in parts" : " line after line"));
            Fragment f(text, {true}, 0);  // Yes: the list of normals is missing
            // The text walked for parts already past twice the text: none are made.
            if (!parts) f.c.walkedForParts = 4 * text.size();
            std::vector<std::string> shown;
            belmire::WarningSink sink{false, [&](std::string_view lines) { shown.emplace_back(lines); }};
            f.c.warnings = &sink;
            belmire::readGeoMesh(f.c);
            EXPECT_EQ(f.c.listsReadInParts > 0, parts && gmf::ThreadPool::instance().concurrency() >= 2);
            ASSERT_EQ(shown.size(), 4u);
            EXPECT_EQ(sink.count, 2u);
            auto lineOf = [&](int entry) { return std::to_string(entry + 14 - (entry > deleted ? 1 : 0)); };
            std::vector<std::string> heads;
            for (const std::string& w : shown) heads.push_back(w.substr(0, w.find('\n')));
            const std::string misplaced =
                "<input>:" + std::to_string(deleted + 14) + ":5: warning: *MESH_FACE has the index " +
                std::to_string(deleted + 1) + " at the list's place " + std::to_string(deleted);
            const std::string corner = "<input>:" + lineOf(pastCorners[0]) +
                                       ":5: warning: corner 2 of *MESH_FACE is 3, past the 3 entries of "
                                       "*MESH_VERTEX_LIST";
            const std::string misplacedNote =
                "<input>:" + std::to_string(deleted + 14) +
                ":5: note: " + std::to_string(kEntries - 2 - deleted) +
                " more entries of *MESH_FACE_LIST after this one have an index column other than their place "
                "(not warned of one by one)";
            const std::string cornerNote =
                "<input>:" + lineOf(pastCorners[0]) +
                ":5: note: 2 more entries of *MESH_FACE_LIST after this one have a "
                "corner past *MESH_VERTEX_LIST (not warned of one by one)";
            const std::vector<std::string> want =
                deleted < pastCorners[0]
                    ? std::vector<std::string>{misplaced, corner, misplacedNote, cornerNote}
                    : std::vector<std::string>{corner, misplaced, misplacedNote, cornerNote};
            EXPECT_EQ(heads, want);
            if (parts)
                byParts = shown;
            else
                EXPECT_EQ(shown, byParts);
        }
    }
}

// A face's material id picks a sub-material of the mesh's material: the first face past them is
// warned of at the mesh's end, and a reference past the model's materials at its line.
TEST(Warnings, MaterialIdsAndReferencesPastTheMaterials) {
    // The materials of one sample (the first has two sub-materials) and the objects of another,
    // whose second mesh has faces of the ids 1 and 2.
    const std::string materials = readFile(std::string(GMF_EXAMPLES_DIR) + "/materials.gmf");
    const std::string geometry = readFile(std::string(GMF_EXAMPLES_DIR) + "/geometry.gmf");
    const std::string model =
        materials.substr(0, materials.find("*OBJECT_LIST")) + geometry.substr(geometry.find("*OBJECT_LIST"));
    auto line = [&](std::string_view text) {
        return std::to_string(std::count(model.begin(), model.begin() + model.find(text), '\n') + 1);
    };
    CompileRun run = compileText(model);
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(run.warningList.size(), 1u) << run.warnings;
    EXPECT_EQ(run.warningList[0].substr(0, run.warningList[0].find('\n')),
              "<input>:" + line("*MESH_FACE\t   3\tA:   1\tB:   3\tC:   2\t*MESH_MTLID 2") +
                  ":5: warning: *MESH_MTLID 2 is past the 2 sub-materials of material 0");
    EXPECT_NE(
        run.warningList[0].find("\n*MESH_MTLID wants a place in the *MATERIAL_LIST of the mesh's material "
                                "(*MATERIAL_REF 0), from 0 to 1; found 2, written as it is\n"),
        std::string::npos);

    std::string refs = model;
    refs.replace(refs.rfind("*MATERIAL_REF\t0"), 16, "*MATERIAL_REF\t2");
    CompileRun past = compileText(refs);
    ASSERT_EQ(past.warningList.size(), 1u) << past.warnings;
    EXPECT_EQ(past.warningList[0].substr(0, past.warningList[0].find('\n')),
              "<input>:" + line("*MATERIAL_REF\t0\n\t\t}\n\t}\n}") +
                  ":18: warning: *MATERIAL_REF 2 is past the model's 2 materials");
    EXPECT_TRUE(past.binary.size() == run.binary.size());
    // A negative reference names no material, as a mistake does not make it, and its faces pick
    // no sub-material.
    refs.replace(refs.rfind("*MATERIAL_REF\t2"), 16, "*MATERIAL_REF\t-1");
    EXPECT_EQ(compileText(refs).warnings, "");
}

TEST(Warnings, AsProcessesSingleBatchAndStrict) {
    TempDir dir;
    const std::vector<std::string> sample = sampleLines("geometry.gmf");
    std::vector<std::string> lines = sample;
    lines[60] = "\t\t\t*BACKFACE_CULLL\t1\n";
    const std::string edited = dir.path("edited.gmf"), twin = dir.path("twin.gmf");
    writeFile(edited, withLine(lines, 9, "\t*SCENE_FRAMESPEED\t99999999999"));
    writeFile(twin, withLine(sample, 9, "\t*SCENE_FRAMESPEED\t1215752191"));
    const std::string out = dir.path("out.bin"), twinOut = dir.path("twin.bin");
    const std::string warned1 = edited + ":9:20: warning: the integer 99999999999 is out of range\n";
    const std::string warned2 =
        edited + ":61:4: warning: unknown keyword *BACKFACE_CULLL, read as *BACKFACE_CULL\n";

    ProcessResult plain = runProcess(GMF_BELMIRE_EXE, {edited, out});
    ProcessResult reference = runProcess(GMF_BELMIRE_EXE, {twin, twinOut});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out, reference.out);
    EXPECT_EQ(readFile(out), readFile(twinOut));
    EXPECT_EQ(plain.err.find(warned1), 0u) << plain.err;
    EXPECT_NE(plain.err.find("did you mean *BACKFACE_CULL?\n"), std::string::npos);
    EXPECT_LT(plain.err.find(warned1), plain.err.find(warned2));
    EXPECT_TRUE(plain.err.ends_with(reference.err + "2 warnings\n")) << plain.err;
    EXPECT_EQ(reference.err.find("warning"), std::string::npos);

    ProcessResult quiet = runProcess(GMF_BELMIRE_EXE, {"-q", edited, out});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, runProcess(GMF_BELMIRE_EXE, {"-q", twin, twinOut}).out);
    EXPECT_EQ(quiet.err, "2 warnings\n");

    writeFile(out, "before\n");
    ProcessResult strict = runProcess(GMF_BELMIRE_EXE, {"--strict", "--yes", edited, out});
    EXPECT_EQ(strict.status, 1);
    EXPECT_EQ(readFile(out), "before\n");
    EXPECT_EQ(strict.err.find(edited +
                              ":9:20: Warning taken as an error (--strict): the integer 99999999999 is out "
                              "of range; *SCENE_FRAMESPEED wants an integer from -2147483648 to "
                              "2147483647; found 99999999999, read as 1215752191\n"),
              0u)
        << strict.err;
    EXPECT_EQ(runProcess(GMF_BELMIRE_EXE, {"--strict", twin, out}).status, 0);

    // A batch: the warnings with the file's name on standard error, the count on its result line.
    const std::string folder = dir.path("out");
    ProcessResult batch = runProcess(GMF_BELMIRE_EXE, {"-o", folder, edited, twin});
    EXPECT_EQ(batch.status, 0);
    EXPECT_EQ(batch.out, edited + ": ok, 2 warnings\n" + twin + ": ok\n2 converted, 0 failed\n");
    EXPECT_EQ(batch.err.find(warned1), 0u) << batch.err;
    EXPECT_EQ(readFile(folder + "/edited.gmf"), readFile(twinOut));
    writeFile(folder + "/edited.gmf", "before\n");
    ProcessResult strictBatch = runProcess(GMF_BELMIRE_EXE, {"--strict", "-o", folder, edited, twin});
    EXPECT_EQ(strictBatch.status, 1);
    EXPECT_EQ(strictBatch.out, twin + ": ok\n1 converted, 1 failed\n");
    EXPECT_NE(strictBatch.err.find("belmire: " + edited +
                                   ":9:20: Warning taken as an error (--strict): the integer "
                                   "99999999999 is out of range;"),
              std::string::npos)
        << strictBatch.err;
    EXPECT_EQ(readFile(folder + "/edited.gmf"), "before\n");

    // --info: the summary of the twin, the warnings and their count on standard error; --strict fails.
    ProcessResult info = runProcess(GMF_BELMIRE_EXE, {"--info", edited});
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.out, runProcess(GMF_BELMIRE_EXE, {"--info", twin}).out);
    EXPECT_EQ(info.err.find(warned1), 0u) << info.err;
    EXPECT_TRUE(info.err.ends_with("2 warnings\n"));
    ProcessResult strictInfo = runProcess(GMF_BELMIRE_EXE, {"--info", "--strict", edited});
    EXPECT_EQ(strictInfo.status, 1);
    EXPECT_EQ(strictInfo.out, "");
    ProcessResult strictInfos = runProcess(GMF_BELMIRE_EXE, {"--info", "--strict", edited, twin});
    EXPECT_EQ(strictInfos.status, 1);
    EXPECT_NE(strictInfos.err.find("belmire: " + edited + ":9:20: Warning taken as an error (--strict)"),
              std::string::npos)
        << strictInfos.err;
}

}  // namespace
