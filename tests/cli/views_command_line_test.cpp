// --info and --gltf as processes: what they print and write, their usage errors, and bad input
// failing as the text conversion fails, with no output file.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/bytes.h"
#include "tests/support/run.h"

namespace {

using namespace testing_support;

const std::string kArdune = GMF_ARDUNE_EXE;
const std::string kBelmire = GMF_BELMIRE_EXE;

// The example copied into dir (a path of the platform's own form: under wine a Unix path
// would be taken for an option).
std::string example(const TempDir& dir, const std::string& name) {
    const std::string path = dir.path(name + ".txt.gmf");
    writeFile(path, readFile(std::string(GMF_EXAMPLES_DIR) + "/" + name + ".gmf"));
    return path;
}

TEST(ViewsCommandLine, InfoPrintsTheSummaryAndWritesNothing) {
    TempDir dir;
    auto compiled = runProcess(kBelmire, {"--no", example(dir, "geometry"), dir.path("geometry.gmf")});
    ASSERT_EQ(compiled.status, 0) << compiled.out << compiled.err;
    const std::string golden = std::string(GMF_GOLDEN_DIR) + "/info/geometry";
    for (bool json : {false, true}) {
        std::vector<std::string> args = {"--info", dir.path("geometry.gmf")};
        if (json) args.insert(args.begin() + 1, "--json");
        auto ardune = runProcess(kArdune, args);
        EXPECT_EQ(ardune.status, 0) << ardune.err;
        EXPECT_EQ(ardune.out, readFile(golden + (json ? ".json" : ".txt")));
        EXPECT_EQ(ardune.err, "");
        args.back() = example(dir, "geometry");
        auto belmire = runProcess(kBelmire, args);
        EXPECT_EQ(belmire.status, 0) << belmire.err;
        EXPECT_EQ(belmire.out, ardune.out);
    }
}

TEST(ViewsCommandLine, UsageErrors) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--json", "in.gmf"},
                                               {"--local-positions", "in.gmf", "out.glb"},
                                               {"--info", "--gltf", "in.gmf"}}) {
        auto r = runProcess(kArdune, args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
    }
    // belmire's --gltf is the import; its options need it, and it takes no --local-positions.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--scale", "2", "in.glb", "out.gmf"},
             {"--gltf", "--local-positions", "in.glb", "out.gmf"},
             {"--gltf", "--textures", "embed", "in.glb", "out.gmf"}}) {
        auto belmire = runProcess(kBelmire, args);
        EXPECT_EQ(belmire.status, 2) << args[0] << " " << args[1];
    }
}

// Standard error's lines apart from the one that says the failure again ("ardune: ...").
std::pair<std::string, std::string> splitRepeat(const std::string& err) {
    std::string said, again;
    for (std::size_t at = 0, end; at < err.size(); at = end + 1) {
        end = err.find('\n', at);
        if (end == std::string::npos) end = err.size();
        (err.compare(at, 8, "ardune: ") != 0 ? said : again) += err.substr(at, end + 1 - at);
    }
    return {said, again};
}

TEST(ViewsCommandLine, BadInputFailsAsTheTextConversionAndWritesNothing) {
    TempDir dir;
    auto compiled = runProcess(kBelmire, {"--no", example(dir, "materials"), dir.path("m.gmf")});
    ASSERT_EQ(compiled.status, 0);
    const std::string whole = readFile(dir.path("m.gmf"));
    struct Case {
        std::string name, bytes;
    };
    const Case cases[] = {
        {"cut", whole.substr(0, whole.size() / 2)},
        {"not a model", "GMA\n*GABRIEL_ASCIIEXPORT\t3\n"},
        {"unknown kind", whole.substr(0, 7) + std::string("\x63\0\0\0\x01\0\0\0\0\0\0\0\0\0\0\0", 16)},
    };
    for (const Case& c : cases) {
        writeFile(dir.path("bad.gmf"), c.bytes);
        auto text = runProcess(kArdune, {"--quiet", dir.path("bad.gmf"), dir.path("bad.txt")});
        ASSERT_EQ(text.status, 1) << c.name;
        EXPECT_FALSE(fileExists(dir.path("bad.txt")));
        auto info = runProcess(kArdune, {"--info", dir.path("bad.gmf")});
        auto gltf = runProcess(kArdune, {"--quiet", "--gltf", dir.path("bad.gmf"), dir.path("bad.glb")});
        // The console and the boxes are the text conversion's; each says its failure again in
        // one line on standard error ("ardune: reason"), which is the view's own.
        const auto [textSaid, textAgain] = splitRepeat(text.err);
        for (const auto* view : {&info, &gltf}) {
            EXPECT_EQ(view->status, 1) << c.name;
            EXPECT_EQ(view->out, text.out) << c.name;
            const auto [said, again] = splitRepeat(view->err);
            EXPECT_EQ(said, textSaid) << c.name;
            EXPECT_EQ(again.empty(), textAgain.empty()) << c.name << ": " << again;
        }
        EXPECT_FALSE(fileExists(dir.path("bad.glb"))) << c.name;
    }
}

}  // namespace
