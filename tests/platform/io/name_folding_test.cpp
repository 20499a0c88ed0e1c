// File names as a folding file system compares them, and which folders fold.
#include <gtest/gtest.h>

#include <string>

#include "platform/io/name_folding.h"
#include "tests/support/run.h"

namespace {

TEST(NameFolding, NamesThatOneFoldingFileSystemHoldsAsOneFile) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"out/Ship.gmf", "out/ship.GMF", true},
        {"out/\xC3\x84rger.gmf", "out/\xC3\xA4rger.gmf", true},                  // Ä, ä: case beyond ASCII
        {"\xCE\xA3\xCE\x9F\xCE\xA6.gmf", "\xCF\x83\xCE\xBF\xCF\x86.gmf", true},  // Greek
        {"ship.gmf", "ship2.gmf", false},
        {"a/ship.gmf", "b/ship.gmf", false},
#ifndef _WIN32
        // One é composed, one an e with a combining acute accent: one name where the form is
        // folded too (NTFS keeps them apart).
        {"caf\xC3\xA9.gmf", "cafe\xCC\x81.gmf", true},
        {"Caf\xC3\x89.gmf", "cafe\xCC\x81.gmf", true},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " and " + c.b);
        EXPECT_EQ(gmf::foldedName(c.a) == gmf::foldedName(c.b), c.same);
    }
    // Bytes that are not UTF-8 are kept as they are.
    EXPECT_EQ(gmf::foldedName("a\xFF"
                              "b"),
              "a\xFF"
              "b");
}

TEST(NameFolding, TheTestFoldersFileSystemIsKnown) {
    testing_support::TempDir dir;
#if defined(_WIN32) || defined(__APPLE__)
    EXPECT_TRUE(gmf::foldsNames(dir.root()));
#else
    // The folders of the tests are on a file system that tells case apart; one not yet made is
    // known by its nearest parent.
    EXPECT_FALSE(gmf::foldsNames(dir.root()));
    EXPECT_FALSE(gmf::foldsNames(dir.path("not/yet/made")));
#endif
}

}  // namespace
