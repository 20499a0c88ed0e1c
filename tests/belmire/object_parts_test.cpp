// The object list and the top-level material list are read in parts on several threads: whatever
// their blocks hold, the bytes, warnings, notes, boxes, questions and the exit status are those
// of reading block after block.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "belmire/compiler.h"
#include "platform/threads/thread_pool.h"
#include "tests/support/model_generator.h"
#include "tests/support/run.h"

namespace {

using namespace testing_support;

// ardune's text of a generated model.
std::string textOf(const gen::Model& model) {
    DecompileRun text = decompileBytes(gen::writeModel(model));
    EXPECT_EQ(text.status, 0);
    return text.text;
}

// Objects of a few kilobytes each, every reference in range: their text warns of nothing.
std::string plainObjects(int objects) {
    gen::GeneratorOptions o;
    o.junk = o.outOfTableCodes = o.negativeCounts = o.inexactFloats = false;
    o.wildIndices = false;
    o.consistentReferences = true;
    o.objects = {objects, objects};
    o.materials = {2, 2};
    o.materialDepth = 1;
    o.geometry = true;
    o.lights = o.attachmentPoints = o.simObjects = o.rbCollections = o.constraintSolvers = o.angularDashpots =
        false;
    o.vertices = {20, 30};
    o.faces = {40, 60};
    return textOf(gen::generateModel(11, o));
}

struct Compiled {
    int status = 0;
    std::string bytes;
    std::vector<std::string> shown;  // the warnings' and notes' lines, one call each
    std::size_t warnings = 0;
    std::vector<UiEvent> events;
    std::size_t inParts = 0;  // objects and materials read in parts
};

// The material and object lists of text read by readMaterialList and readObjectList, in parts or
// block after block, the answers given to their questions.
Compiled compileList(const std::string& text, bool parts, bool strict, bool answer) {
    const std::string list = text.substr(text.find("*MATERIAL_LIST"));
    Fragment f(list);
    f.ui.defaultAnswer = answer;
    // The text walked for parts already past twice the text: none are made.
    if (!parts) f.c.walkedForParts = 4 * list.size();
    Compiled r;
    belmire::WarningSink sink{strict, [&](std::string_view lines) { r.shown.emplace_back(lines); }};
    f.c.warnings = &sink;
    try {
        belmire::readNothing(f.c, "*MATERIAL_LIST");
        belmire::readMaterialList(f.c);
        belmire::readObjectList(f.c);
    } catch (const belmire::CompileAborted&) {
        r.status = 1;
    }
    r.bytes = f.bytes();
    r.warnings = sink.count;
    r.events = f.ui.events;
    r.inParts = f.c.blocksReadInParts;
    return r;
}

void expectSame(const Compiled& parts, const Compiled& serial) {
    EXPECT_EQ(parts.status, serial.status);
    EXPECT_TRUE(parts.bytes == serial.bytes)
        << parts.bytes.size() << " and " << serial.bytes.size() << " bytes";
    EXPECT_EQ(parts.shown, serial.shown);
    EXPECT_EQ(parts.warnings, serial.warnings);
    EXPECT_EQ(parts.events, serial.events);
    EXPECT_EQ(serial.inParts, 0u);
}

#ifdef __linux__
// The threads of this process, as the system counts them.
int threadsOfThisProcess() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
    return -1;
}

// A small model's conversion, either way, starts no thread: its run is mostly start-up, and a
// pool of a thread per core made for lists too short for two parts doubled belmire's time on a
// small file.
TEST(ObjectParts, SmallModelsStartNoThreadInEitherProgram) {
    const int before = threadsOfThisProcess();
    ASSERT_GT(before, 0);
    for (const char* name :
         {"geometry.gmf", "materials.gmf", "physics.gmf", "constraints.gmf", "lights.gmf"}) {
        SCOPED_TRACE(name);
        const CompileRun compiled = compileText(readFile(std::string(GMF_EXAMPLES_DIR) + "/" + name));
        ASSERT_EQ(compiled.status, 0);
        EXPECT_EQ(decompileBytes(compiled.binary).status, 0);
    }
    EXPECT_EQ(threadsOfThisProcess(), before);
}
#endif

bool poolHasThreads() {
    return gmf::ThreadPool::instance().concurrency() >= 2;
}

// The text compiled block by block and in parts, the same in every way, with the status and
// warnings expected; a conversion that succeeds reads more than minInParts blocks in parts where
// the pool has threads. Returns the run block by block.
Compiled expectPartsAsSerial(const std::string& text, bool strict, bool answer, int status,
                             std::size_t warnings, std::size_t minInParts) {
    const Compiled serial = compileList(text, false, strict, answer);
    const Compiled parts = compileList(text, true, strict, answer);
    expectSame(parts, serial);
    EXPECT_EQ(serial.status, status);
    EXPECT_EQ(serial.warnings, warnings);
    if (poolHasThreads() && status == 0) {
        EXPECT_GT(parts.inParts, minInParts);
    }
    return serial;
}

// The line after the first one at or after from that begins with what.
std::size_t lineAfter(const std::string& text, std::size_t from, const std::string& what) {
    const std::size_t at = text.find(what, from);
    EXPECT_NE(at, std::string::npos) << what;
    return text.find('\n', at) + 1;
}
// Where the n-th object (from 1) begins.
std::size_t objectAt(const std::string& text, int n) {
    std::size_t at = text.find("*OBJECT_COUNT");
    for (int k = 0; k < n; ++k) at = text.find("\n\t*GEOMOBJECT", at + 1);
    EXPECT_NE(at, std::string::npos);
    return at + 1;
}

// Thousands of generated materials and objects of every kind, with all that the generator draws:
// warnings of every kind, lists' count notes, names, parents, material references past the
// materials.
TEST(ObjectParts, GeneratedObjectsOfEveryKindGiveWhatObjectAfterObjectGives) {
    gen::GeneratorOptions o;
    o.objects = {2500, 2500};
    o.materials = {1500, 1500};
    o.materialDepth = 0;  // nested lists draw from the same range
    const std::string text = textOf(gen::generateModel(7, o));
    for (bool strict : {false, true}) {
        SCOPED_TRACE(strict ? "strict" : "warnings shown");
        const Compiled serial = compileList(text, false, strict, true);
        const Compiled parts = compileList(text, true, strict, true);
        expectSame(parts, serial);
        if (strict) {
            EXPECT_EQ(serial.status, 1);
            continue;
        }
        EXPECT_EQ(serial.status, 0);
        EXPECT_GT(serial.warnings, 100u);
        if (poolHasThreads()) {
            EXPECT_GT(parts.inParts, 3500u);
        }
    }
}

// A mistake in the third of forty objects: a question (answered either way), a box, or a warning
// under strict stops the part it is in; the objects before it are kept, it is read the usual way
// with the same question, box or failure, and the parts go on after it. A warning alone stops
// nothing; its place among the others is the text's.
TEST(ObjectParts, AMistakeInTheThirdOfFortyObjectsIsMetAsObjectAfterObjectMeetsIt) {
    const std::string plain = plainObjects(40);
    ASSERT_GT(plain.size(), 512u << 10);  // parts of the shortest size, for two or more threads
    auto edited = [&](int object, const std::string& after, const std::string& line) {
        std::string text = plain;
        text.insert(lineAfter(text, objectAt(text, object), after), line);
        return text;
    };
    const std::string unknownKeyword = "\t\t\t*MESH_SMOOTHING\n";  // a question
    const std::string prefixMatch = "\t\t\t*BACKFACE_CULLL\t1\n";  // a warning
    struct Case {
        const char* name;
        std::string text;
        bool strict, answer;
        int status;
        std::size_t warnings, questions;
    };
    std::string warnedThrice = edited(3, "\t\t\t*MESH_NUMFACES", prefixMatch);
    {
        const std::size_t at = warnedThrice.find("\t\t*NODE_SHADEVERTS", objectAt(warnedThrice, 20));
        warnedThrice.replace(at, warnedThrice.find('\n', at) - at, "\t\t*NODE_SHADEVERTS\t99999999999");
    }
    warnedThrice.insert(lineAfter(warnedThrice, objectAt(warnedThrice, 40), "\t\t\t*MESH_NUMFACES"),
                        prefixMatch);
    const Case cases[] = {
        {"a question answered Yes", edited(3, "\t\t\t*MESH_NUMFACES", unknownKeyword), false, true, 0, 0, 1},
        {"a question answered No", edited(3, "\t\t\t*MESH_NUMFACES", unknownKeyword), false, false, 1, 0, 1},
        {"questions in the third and the thirty-first",
         [&] {
             std::string text = edited(3, "\t\t\t*MESH_NUMFACES", unknownKeyword);
             text.insert(lineAfter(text, objectAt(text, 31), "\t\t\t*MESH_NUMFACES"), unknownKeyword);
             return text;
         }(),
         false, true, 0, 0, 2},
        {"warnings in the third, the twentieth and the last", warnedThrice, false, true, 0, 3, 0},
        {"a warning with strict", warnedThrice, true, true, 1, 1, 0},
        {"an error", edited(3, "\t\t*NODE_TM", "\t\t}\n"), false, true, 1, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The first two objects come from a part, and with the parts tried again after the
        // mistake, most of the rest too.
        const Compiled serial = expectPartsAsSerial(k.text, k.strict, k.answer, k.status, k.warnings, 25);
        std::size_t questions = 0;
        for (const UiEvent& e : serial.events) questions += e.kind == UiEvent::Kind::Question;
        EXPECT_EQ(questions, k.questions);
    }
}

// Thousands of materials, as a game's folder holds them, with a mistake in the third: a question
// (answered either way), warnings in the third and in a later one, a warning under strict.
TEST(ObjectParts, AMistakeInTheThirdOfThousandsOfMaterialsIsMetAsMaterialAfterMaterialMeetsIt) {
    gen::GeneratorOptions o;
    o.junk = o.outOfTableCodes = o.negativeCounts = o.inexactFloats = false;
    o.wildIndices = false;
    o.consistentReferences = true;
    o.objects = {20, 20};
    o.lights = o.attachmentPoints = o.simObjects = o.rbCollections = o.constraintSolvers = o.angularDashpots =
        false;
    o.materials = {3000, 3000};
    o.materialDepth = 0;  // nested lists draw from the same range
    o.textures = {1, 3};
    const std::string plain = textOf(gen::generateModel(13, o));
    // The line of keyword in the n-th material (from 1) replaced by line.
    auto edited = [](std::string text, int n, const std::string& keyword, const std::string& line) {
        std::size_t at = text.find("*MATERIAL_COUNT");
        for (int k = 0; k < n; ++k) at = text.find("\n\t*MATERIAL\n", at + 1);
        at = text.find("\t\t" + keyword, at);
        text.replace(at, text.find('\n', at) - at, line);
        return text;
    };
    const std::string misspelt = edited(plain, 3, "*MATERIAL_SHINE\t", "\t\t*MATERIAL_SHIME\t1.000000");
    const std::string colours =
        edited(edited(plain, 3, "*MATERIAL_DIFFUSE", "\t\t*MATERIAL_DIFFUSE\t0xZZZZZZ"), 2000,
               "*MATERIAL_DIFFUSE", "\t\t*MATERIAL_DIFFUSE\t0xB2B2B");
    struct Case {
        const char* name;
        const std::string& text;
        bool strict, answer;
        int status;
        std::size_t warnings;
    };
    const Case cases[] = {
        {"a question answered Yes", misspelt, false, true, 0, 0},
        {"a question answered No", misspelt, false, false, 1, 0},
        {"warnings in the third and the two-thousandth", colours, false, true, 0, 2},
        {"a warning with strict", colours, true, true, 1, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        expectPartsAsSerial(k.text, k.strict, k.answer, k.status, k.warnings, 2500);
    }
}

// The same through the program at one worker and at eight: standard output and error, the exit
// status and the output's bytes.
TEST(ObjectParts, TheProgramGivesTheSameAtOneWorkerAndAtEight) {
    std::string text = plainObjects(40);
    text.insert(lineAfter(text, objectAt(text, 3), "\t\t\t*MESH_NUMFACES"), "\t\t\t*MESH_SMOOTHING\n");
    text.insert(lineAfter(text, objectAt(text, 10), "\t\t\t*MESH_NUMFACES"), "\t\t\t*BACKFACE_CULLL\t1\n");
    TempDir dir;
    { std::ofstream(dir.path("in.gmf"), std::ios::binary) << text; }
    for (const char* answer : {"--yes", "--no"}) {
        std::vector<ProcessResult> runs;
        std::vector<std::string> outputs;
        for (const char* jobs : {"1", "8"}) {
            const std::string out = dir.path(std::string("out-") + jobs + ".gmf");
            runs.push_back(runProcess(GMF_BELMIRE_EXE, {answer, "-j", jobs, dir.path("in.gmf"), out}));
            std::ifstream in(out, std::ios::binary);
            outputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        SCOPED_TRACE(std::string(answer) + "\n" + runs[0].out + runs[0].err);
        EXPECT_EQ(runs[0].status, std::string(answer) == "--yes" ? 0 : 1);
        EXPECT_EQ(runs[1].status, runs[0].status);
        EXPECT_EQ(runs[1].out, runs[0].out);
        EXPECT_EQ(runs[1].err, runs[0].err);
        EXPECT_TRUE(outputs[1] == outputs[0]);
        EXPECT_EQ(runs[0].err.find("warning: unknown keyword *BACKFACE_CULLL") != std::string::npos,
                  runs[0].status == 0);
    }
}

// A mesh text of tens of megabytes on a memory file system, through the program at one worker and
// at eight: there its pages are faulted in by the lists' parts and dropped side by side, room is
// made in the output beforehand (for a fifth of the text), and a place far into the text is
// counted in pieces. The same console, status and bytes as one worker.
TEST(ObjectParts, ALargeMeshOnAMemoryFileSystemGivesTheSameAtOneWorkerAndAtEight) {
    if (memoryFileSystem().empty()) GTEST_SKIP() << "no memory file system";
    std::string text = textOf(gen::generateModel(5, gen::singleMeshOptions(90000)));
    ASSERT_GT(text.size(), std::size_t(40) << 20);
    // A warning at the mesh's end, then one at the first object again: a place far into the text,
    // then one back near its start.
    text.insert(lineAfter(text, text.rfind("*MESH_NORMALS"), "}"), "\t\t*BACKFACE_CULLL\t1\n");
    TempDir dir(memoryFileSystem());
    writeFile(dir.path("in.gmf"), text);
    std::vector<ProcessResult> runs;
    std::vector<std::string> outputs;
    for (const char* jobs : {"1", "8"}) {
        const std::string out = dir.path(std::string("out-") + jobs + ".gmf");
        runs.push_back(runProcess(GMF_BELMIRE_EXE, {"-j", jobs, dir.path("in.gmf"), out}));
        outputs.push_back(readFile(out));
    }
    SCOPED_TRACE(runs[0].out + runs[0].err);
    EXPECT_EQ(runs[0].status, 0);
    EXPECT_EQ(runs[1].status, runs[0].status);
    EXPECT_EQ(runs[1].out, runs[0].out);
    EXPECT_EQ(runs[1].err, runs[0].err);
    EXPECT_NE(runs[0].err.find("*BACKFACE_CULLL"), std::string::npos);
    EXPECT_EQ(outputs[1].size(), outputs[0].size());
    EXPECT_TRUE(outputs[1] == outputs[0]);
}

}  // namespace
