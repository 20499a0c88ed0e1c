// The fuzzers' seed corpus (fuzz/seeds/, with the inputs that the fuzzers found worth keeping)
// through both conversions in-process, in every build of the suite, sanitizer build included:
// each input ends with status 0 or 1 and a failure says why.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/roundtrip_check.h"
#include "gltf/gltf_reader.h"
#include "model/model.h"
#include "model/writer.h"
#include "tests/support/run.h"

namespace {

using namespace testing_support;

std::vector<std::filesystem::path> seeds(const char* target) {
    std::vector<std::filesystem::path> files;
    const std::filesystem::path dir =
        std::filesystem::path(GMF_EXAMPLES_DIR) / ".." / "fuzz" / "seeds" / target;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.is_regular_file()) files.push_back(entry.path());
    EXPECT_FALSE(files.empty()) << dir;
    return files;
}

bool warned(const ScriptedUi& ui) {
    for (const UiEvent& box : ui.messages())
        if (box.icon == gmf::Icon::Warning) return true;
    return false;
}

TEST(CorpusReplay, EveryArduneSeedEndsWithItsReason) {
    for (const auto& path : seeds("ardune")) {
        DecompileRun run = decompileBytes(readFile(path.string()));
        const std::string seed = path.filename().string();
        ASSERT_TRUE(run.status == 0 || run.status == 1) << seed;
        if (run.status == 1) {
            EXPECT_TRUE(warned(run.ui) || (!run.console.empty() && run.console.back() == '\n')) << seed;
        } else {
            EXPECT_NE(run.console.find("Decompiled sucessfully!\n"), std::string::npos) << seed;
        }
    }
}

TEST(CorpusReplay, EveryBelmireSeedEndsWithItsReason) {
    for (const auto& path : seeds("belmire")) {
        const std::string text = readFile(path.string());
        const std::string seed = path.filename().string();
        for (bool yes : {false, true}) {
            CompileRun run = compileText(text, {}, yes);
            ASSERT_TRUE(run.status == 0 || run.status == 1) << seed;
            if (run.status == 1)
                EXPECT_TRUE(warned(run.ui) || run.console.rfind("readHeader(): ", 0) == 0) << seed;
            else
                EXPECT_FALSE(run.binary.empty()) << seed;
        }
    }
}

// The round trip's seeds: each either decompiles and compiles back into the same model, or ardune
// says why its text will not compile back, or it does not decompile.
TEST(CorpusReplay, EveryRoundTripSeedComesBackOrIsFlagged) {
    for (const auto& path : seeds("roundtrip")) {
        const std::string seed = path.filename().string();
        for (bool exactFloats : {false, true}) {
            const fuzzing::RoundTrip r = fuzzing::checkRoundTrip(readFile(path.string()), exactFloats);
            EXPECT_EQ(r.fault, "") << seed << (exactFloats ? " (exact floats)" : "");
        }
    }
}

// The import's seeds: each imports, and what it imports is written and read back, or it fails
// with a one-line reason.
TEST(CorpusReplay, EveryGltfImportSeedImportsOrSaysWhyNot) {
    for (const auto& path : seeds("gltf_import")) {
        const std::string seed = path.filename().string();
        for (bool ignoreExtras : {false, true}) {
            gltf::ImportOptions options;
            options.textures = gltf::TextureFiles::Reference;
            options.ignoreExtras = ignoreExtras;
            gltf::Import in;
            std::string error;
            if (gltf::readGltf(readFile(path.string()), path.parent_path().string(), options, in, error)) {
                EXPECT_NO_THROW(model::readModel(model::writeBinary(in.model))) << seed;
            } else {
                EXPECT_FALSE(error.empty()) << seed;
                EXPECT_EQ(error.find('\n'), std::string::npos) << seed;
            }
        }
    }
}

}  // namespace
