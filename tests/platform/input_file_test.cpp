// Whole input files in memory: mapped or read, the same bytes and the same failures.
#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "tests/support/run.h"

namespace {

using testing_support::TempDir;

TEST(InputFile, HoldsTheFileAsReadWholeFileDoes) {
    TempDir dir;
    std::string large(3 << 20, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + i / 4096);
    for (const std::string& content : {std::string("GMA\n"), std::string(), std::string("a\0b", 3), large}) {
        const std::string path = dir.path("in.gmf");
        testing_support::writeFile(path, content);
        gmf::InputFile file;
        std::string error;
        ASSERT_TRUE(file.open(path, error)) << error;
        EXPECT_EQ(file.data(), content);
    }
}

TEST(InputFile, FailsAsReadWholeFileDoes) {
    TempDir dir;
    const std::string missing = dir.path("missing.gmf");
    gmf::InputFile file;
    std::string error, expected, data;
    EXPECT_FALSE(file.open(missing, error));
    EXPECT_FALSE(gmf::readWholeFile(missing, data, expected));
    EXPECT_EQ(error, expected);
    EXPECT_NE(error.find(missing), std::string::npos);
}

}  // namespace
