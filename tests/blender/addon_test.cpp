// The Blender add-on (blender/io_scene_gmf) tested in the real Blender: blender/tests/run.sh
// runs blender/tests/addon_tests.py in one headless Blender process with this build's
// programs. Skipped where Blender is not installed, unless GMF_REQUIRE_BLENDER is set, as the
// test command sets it after installing Debian's blender and python3-numpy.
#include <gtest/gtest.h>
#ifndef _WIN32  // Blender runs on the Linux side
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/run.h"

namespace {

using namespace testing_support;

TEST(BlenderAddon, ImportsExportsAndReportsInBlender) {
    if (runProcess("/bin/sh", {"-c", "command -v blender"}).status != 0) {
        if (std::getenv("GMF_REQUIRE_BLENDER"))
            FAIL() << "blender is not installed (bash scripts/test.sh installs it)";
        GTEST_SKIP()
            << "blender is not installed: the add-on's tests need Debian's blender and python3-numpy";
    }
    const std::filesystem::path programs = std::filesystem::path(GMF_ARDUNE_EXE).parent_path();
    ASSERT_EQ(programs, std::filesystem::path(GMF_BELMIRE_EXE).parent_path())
        << "the add-on looks for both programs in one folder";
    auto r =
        runProcess("/bin/bash", {std::string(GMF_SOURCE_DIR) + "/blender/tests/run.sh", programs.string()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // A script that stopped early, or never ran its checks, does not pass.
    EXPECT_NE(r.out.find("ran  every_example_imports_as_info_gives_it"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("\n0 failure(s)"), std::string::npos) << r.out << r.err;
}

}  // namespace
#endif
