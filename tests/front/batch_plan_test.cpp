// The batch's plan: which inputs a folder holds and where each output goes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "front/batch.h"
#include "tests/support/run.h"

namespace {

using testing_support::TempDir;
using testing_support::writeFile;

#ifdef _WIN32
constexpr char kOther = '/';
#else
constexpr char kOther = '\\';
#endif

// Every path of the plan and of its messages has the platform's one kind of slash, however the
// user wrote the folders (Windows takes both, and shows backslashes).
TEST(BatchPlan, PathsWithThePlatformsSlashes) {
    TempDir dir;
    for (const char* folder : {"in/sub", "loose"}) std::filesystem::create_directories(dir.path(folder));
    writeFile(dir.path("in/sub/ship.gmf"), "x");
    writeFile(dir.path("in/crate.gmf"), "x");
    writeFile(dir.path("loose/barrel.gmf"), "x");
    const std::string in = dir.path("in") + "/";
    const gmf::BatchPlan plan =
        gmf::planBatch({in, dir.path("loose") + "/barrel.gmf", dir.path("missing") + "/none.gmf"},
                       dir.path("out") + "/x", ".gmf");
    ASSERT_EQ(plan.error, "");
    ASSERT_EQ(plan.files.size(), 3u);
    for (const auto& [input, output] : plan.files) {
        EXPECT_EQ(input.find(kOther), std::string::npos) << input;
        EXPECT_EQ(output.find(kOther), std::string::npos) << output;
    }
    ASSERT_EQ(plan.missing.size(), 1u);
    EXPECT_EQ(plan.missing[0].input.find(kOther), std::string::npos) << plan.missing[0].input;
    EXPECT_EQ(plan.missing[0].reason.find(kOther), std::string::npos) << plan.missing[0].reason;
}

}  // namespace
