// The plain lines under messages whose own words mislead: which count to change and by how much,
// that a number takes a dot, that a word is left over from the value on its line, that the file
// is UTF-16, that the input is the other form. The
// format's message stays as it is, and the line comes right under it on standard error, in a
// single run and in a batch (with the failure's place).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run.h"

namespace {

using namespace testing_support;

// A sample with one line replaced (line from 1).
std::string editedSample(const std::string& name, std::size_t line, const std::string& text) {
    std::string sample = readFile(std::string(GMF_EXAMPLES_DIR) + "/" + name);
    std::size_t at = 0;
    for (std::size_t l = 1; l < line; ++l) at = sample.find('\n', at) + 1;
    return sample.replace(at, sample.find('\n', at) - at, text);
}

TEST(PlainLines, UnderTheMessagesThatMislead) {
    struct Case {
        const char* what;
        std::string text;
        std::string message;  // the format's own line on standard error, unchanged
        std::string plain;    // the line under it
        std::string place;    // in a batch's failure line: ":LINE:COLUMN", or nothing
    };
    std::string utf16 = "\xFF\xFE";
    for (char ch : readFile(std::string(GMF_EXAMPLES_DIR) + "/geometry.gmf")) {
        utf16 += ch;
        utf16 += '\0';
    }
    const Case cases[] = {
        {"an object count one too high", editedSample("geometry.gmf", 20, "\t*OBJECT_COUNT\t3"),
         "An error has occured!: readObjectList(): Unknown object type }!",
         "*OBJECT_COUNT says 3, but the list holds 2 objects: set it to 2 (1 less)", ":186:1"},
        {"an object count one too low", editedSample("geometry.gmf", 20, "\t*OBJECT_COUNT\t1"),
         "readObjectList: closeBracket(): Expected closing bracket, found *GEOMOBJECT instead!",
         "*OBJECT_COUNT says 1, but the list holds 2 objects: set it to 2 (1 more)", ":65:2"},
        {"a vertex count of -1", editedSample("geometry.gmf", 36, "\t\t\t*MESH_NUMVERTEX\t-1"),
         "closeBracket(): Expected closing bracket, found *MESH_VERTEX instead!",
         "*MESH_NUMVERTEX says -1, but the list holds 4 entries: set it to 4 (5 more)", ":40:5"},
        {"a vertex count one too high", editedSample("geometry.gmf", 36, "\t\t\t*MESH_NUMVERTEX\t5"),
         "An error has occured!: readGeoMesh(): *MESH_VERTEX_LIST holds 4 of its 5 entries! Ignore and "
         "continue? [y/n] n (from --no)",
         "*MESH_NUMVERTEX says 5, but the list holds 4 entries: set it to 4 (1 less)", ":44:4"},
        {"a texture face count one too low", editedSample("geometry.gmf", 105, "\t\t\t*MESH_NUMTFACES\t3"),
         "closeBracket(): Expected closing bracket, found *MESH_TFACE instead!",
         "*MESH_NUMTFACES says 3, but the list holds 4 entries: set it to 4 (1 more)", ":111:5"},
        {"a material count one too high", editedSample("materials.gmf", 16, "\t*MATERIAL_COUNT\t3"),
         "An error has occured!: readNothing(): Expected *MATERIAL, but found } instead!\n Ignore and "
         "continue? [y/n] n (from --no)",
         "*MATERIAL_COUNT says 3, but the list holds 2 materials: set it to 2 (1 less)", ":189:1"},
        {"a material count one too low", editedSample("materials.gmf", 16, "\t*MATERIAL_COUNT\t1"),
         "readMaterialList: closeBracket(): Expected closing bracket, found *MATERIAL instead!",
         "*MATERIAL_COUNT says 1, but the list holds 2 materials: set it to 2 (1 more)", ":171:2"},
        {"a texture count of 0", editedSample("materials.gmf", 36, "\t\t\t*TEXTURE_COUNT\t0"),
         "readTextureList: closeBracket(): Expected closing bracket, found *TEXTURE instead!",
         "*TEXTURE_COUNT says 0, but the list holds 3 textures: set it to 3 (3 more)", ":37:4"},
        {"a decimal comma", editedSample("geometry.gmf", 28, "\t\t\t*TM_ROW0 2,75\t0.000000\t0.000000"),
         "readTM: closeBracket(): Expected closing bracket, found ,75 instead!",
         "numbers take a dot, not a comma: write 2.75 for 2,75", ":28:14"},
        {"a colour written without its 0x",
         editedSample("materials.gmf", 23, "\t\t*MATERIAL_DIFFUSE\tB2B2B2"),
         "Ignroe and continue? [y/n] n (from --no)",
         "B2B2B2 stands on the line of *MATERIAL_DIFFUSE but was not read as its value: a colour is written "
         "0xB2B2B2",
         ":23:21"},
        {"a value of two words", editedSample("geometry.gmf", 9, "\t*SCENE_FRAMESPEED\t30 40"),
         "Ignore and continue? [y/n] n (from --no)",
         "40 is left over on the line of *SCENE_FRAMESPEED, whose value was read without it", ":9:23"},
        {"a text saved as UTF-16", utf16, "belmire: readHeader(): GMA header not found!",
         "the file is UTF-16 text: save it as UTF-8", ""},
    };
    TempDir dir;
    const std::string in = dir.path("edited.gmf"), out = dir.path("out.gmf");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(in, c.text);
        writeFile(out, "before\n");
        ProcessResult run = runProcess(GMF_BELMIRE_EXE, {"--no", in, out});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(readFile(out), "before\n");
        EXPECT_NE(run.err.find(c.message + "\n" + c.plain + "\n"), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find(c.plain), std::string::npos) << "standard output keeps its lines";

        // A batch: the failure at its place, the plain line under it.
        ProcessResult batch = runProcess(GMF_BELMIRE_EXE, {"--no", "-o", dir.path("batch"), in});
        EXPECT_EQ(batch.status, 1);
        EXPECT_NE(batch.err.find("belmire: " + in + c.place + ": "), std::string::npos) << batch.err;
        EXPECT_NE(batch.err.find("\n" + c.plain + "\n"), std::string::npos) << batch.err;
    }

    // The other form: belmire names the program that takes it (on standard output, as ever).
    writeFile(in, compileText(readFile(std::string(GMF_EXAMPLES_DIR) + "/geometry.gmf")).binary);
    ProcessResult binary = runProcess(GMF_BELMIRE_EXE, {in, out});
    EXPECT_EQ(binary.out,
              "readHeader(): GMA header not found!\nthis is a binary GMF file: decompile it with ardune\n");
}

}  // namespace
