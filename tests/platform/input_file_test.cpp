// Whole input files in memory: every byte, and failures that name the file.
#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "tests/support/run.h"

namespace {

using testing_support::TempDir;

TEST(InputFile, HoldsEveryByteOfTheFile) {
    TempDir dir;
    std::string large(3 << 20, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + i / 4096);
    for (const std::string& content : {std::string("GMA\n"), std::string(), std::string("a\0b", 3), large}) {
        const std::string path = dir.path("in.gmf");
        testing_support::writeFile(path, content);
        std::string data = "stale", error;
        ASSERT_TRUE(gmf::readWholeFile(path, data, error)) << error;
        EXPECT_EQ(data, content);
    }
}

TEST(InputFile, MissingFileFailsNamingIt) {
    TempDir dir;
    const std::string missing = dir.path("missing.gmf");
    std::string error, data;
    EXPECT_FALSE(gmf::readWholeFile(missing, data, error));
    EXPECT_NE(error.find(missing), std::string::npos);
}

}  // namespace
