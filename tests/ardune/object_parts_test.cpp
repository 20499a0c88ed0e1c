// A model of many small objects and many materials has its text formatted in parts on several
// threads while the walk reads on: with any worker count the same text, the same console lines
// and the same notes as one thread gives, and an input that ends inside the object list (inside
// a mesh or between its fields) stops its text, its lines and its error where one thread does.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "platform/threads/thread_pool.h"
#include "tests/support/model_generator.h"
#include "tests/support/run.h"

namespace {

using namespace testing_support;

// Thousands of objects of every kind and thousands of materials: several MiB of text, so the
// material list and the object list each go in many parts.
gen::Model manyObjects() {
    gen::GeneratorOptions o;
    o.objects = {6000, 6000};
    o.materials = {2500, 2500};
    o.materialDepth = 0;  // nested lists draw from the same range
    o.junk = false;       // no solver counts that are not their list's: the names below come first
    o.textures = {0, 3};
    o.vertices = {0, 20};
    o.faces = {0, 24};
    o.rigidBodies = {0, 4};
    o.constraints = {0, 4};
    gen::Model model = gen::generateModel(11, o);
    // Two names the text cannot hold, in walk order: the first is the one the note gives.
    auto name = [&](std::size_t i, std::string text) {
        std::visit([&](auto& object) { object.name = text; }, model.objects.objects.at(i));
    };
    name(3500, " begins with a blank");
    name(5200, "holds\na line end");
    return model;
}

struct ArduneRun {
    ProcessResult result;
    std::string text;
};

ArduneRun decompile(const TempDir& dir, const std::string& jobs) {
    const std::string out = dir.path("text-" + jobs + ".gmf");
    ArduneRun run{runProcess(GMF_ARDUNE_EXE, {"-j", jobs, dir.path("in.gmf"), out}), {}};
    run.text = readTextFile(out);
    return run;
}

void expectSameRun(const ArduneRun& got, const ArduneRun& want, const std::string& what) {
    EXPECT_EQ(got.result.status, want.result.status) << what;
    EXPECT_TRUE(got.text == want.text)
        << what << ": the text differs (" << got.text.size() << " and " << want.text.size() << " bytes)";
    EXPECT_EQ(got.result.out.size(), want.result.out.size()) << what;
    EXPECT_TRUE(got.result.out == want.result.out) << what << ": the console lines differ";
    EXPECT_EQ(got.result.err, want.result.err) << what;
}

TEST(ObjectTextParts, SameTextLinesAndNotesWithAnyWorkerCount) {
    const std::string binary = gen::writeModel(manyObjects());
    TempDir dir;
    writeFile(dir.path("in.gmf"), binary);
    const ArduneRun one = decompile(dir, "1");
    ASSERT_EQ(one.result.status, 0) << one.result.err;
    ASSERT_GT(one.text.size(), std::size_t(8) << 20);
    // The notes of the whole walk: the first reason in walk order, and every rounded float.
    EXPECT_NE(one.result.err.find("will not compile back into the same model: a GMID_HAVOK_ANGULAR_DASHPOT's "
                                  "*NODE_NAME begins with a blank\n"),
              std::string::npos)
        << one.result.err;
    EXPECT_NE(one.result.err.find(" floats were rounded to six decimals"), std::string::npos)
        << one.result.err;
    for (const char* jobs : {"2", "5", "40"})
        expectSameRun(decompile(dir, jobs), one, "-j " + std::string(jobs));
}

// The top-level chunks of a generated binary, with its head ("GMI", the version and the model
// type) first: each chunk's bytes, by its size field.
std::vector<std::string> topLevelChunks(const std::string& binary) {
    constexpr std::size_t kHead = 3 + 4 + 12;
    std::vector<std::string> chunks{binary.substr(0, kHead)};
    for (std::size_t at = kHead; at < binary.size();) {
        std::uint32_t size = 0;
        for (int k = 3; k >= 0; --k)
            size = size << 8 | static_cast<unsigned char>(binary[at + 8 + std::size_t(k)]);
        chunks.push_back(binary.substr(at, 12 + std::size_t(size)));
        at += chunks.back().size();
    }
    return chunks;
}

// The parts in work come out before whatever the walk writes next: a scene after the material
// list, the object list, a second material list after the objects.
TEST(ObjectTextParts, PartsInWorkGoOutBeforeTheTextAfterThem) {
    const std::vector<std::string> chunks = topLevelChunks(gen::writeModel(manyObjects()));
    ASSERT_EQ(chunks.size(), 4u);  // the head, the scene, the material list, the object list
    TempDir dir;
    writeFile(dir.path("in.gmf"), chunks[0] + chunks[2] + chunks[1] + chunks[3] + chunks[2]);
    const ArduneRun one = decompile(dir, "1");
    ASSERT_EQ(one.result.status, 0) << one.result.err;
    EXPECT_NE(one.result.err.find("the file has no SCENE chunk before its MATERIAL_LIST chunk"),
              std::string::npos)
        << one.result.err;
    expectSameRun(decompile(dir, "6"), one, "-j 6");
}

// The worker count for the scope: the conversion's parts take at most this many threads.
struct Workers {
    explicit Workers(unsigned n) { gmf::setWorkerCount(n); }
    ~Workers() { gmf::setWorkerCount(0); }
};

DecompileRun decompileWith(unsigned workers, std::string_view binary) {
    Workers scope(workers);
    return decompileBytes(binary);
}

TEST(ObjectTextParts, InputEndingInsideTheObjectListStopsWhereOneThreadStops) {
    // The pool, made before any count is set, has the threads the machine gives.
    if (gmf::ThreadPool::instance().concurrency() < 3) GTEST_SKIP() << "fewer than three threads";
    const std::string binary = gen::writeModel(manyObjects());
    const std::vector<std::string> chunks = topLevelChunks(binary);
    ASSERT_EQ(chunks.size(), 4u);
    const std::size_t listStart = binary.size() - chunks[3].size();
    // Cuts in the first objects, while the material list's parts are still in work, and on to the
    // file's last bytes: in meshes, in the fields of other objects, between two objects.
    for (std::size_t permille : {0, 3, 150, 340, 500, 617, 733, 861, 999}) {
        const std::size_t cut = listStart + 100 + chunks[3].size() * permille / 1000 + permille % 7;
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const std::string_view input = std::string_view(binary).substr(0, cut);
        const DecompileRun one = decompileWith(1, input);
        ASSERT_EQ(one.status, 1);
        ASSERT_GT(one.text.size(), std::size_t(1) << 20);
        for (unsigned workers : {3u, 16u}) {
            const DecompileRun many = decompileWith(workers, input);
            EXPECT_EQ(many.status, 1) << workers << " workers";
            EXPECT_TRUE(many.text == one.text) << workers << " workers: the text differs ("
                                               << many.text.size() << " and " << one.text.size() << " bytes)";
            EXPECT_TRUE(many.console == one.console) << workers << " workers: the console lines differ";
        }
    }
}

}  // namespace
