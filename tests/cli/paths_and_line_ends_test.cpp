// The programs as processes with paths outside any ANSI code page, and the line ends of the
// text: ardune writes the platform's (CR LF on Windows), belmire reads LF and CR LF alike.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/run.h"

namespace {

using testing_support::fileExists;
using testing_support::readFile;
using testing_support::readTextFile;
using testing_support::runProcess;
using testing_support::TempDir;
using testing_support::writeFile;

#ifdef _WIN32
constexpr const char* kTextLineEnd = "\r\n";
#else
constexpr const char* kTextLineEnd = "\n";
#endif

const std::string kArdune = GMF_ARDUNE_EXE;
const std::string kBelmire = GMF_BELMIRE_EXE;

const std::string kText =
    "GMA\n*GABRIEL_ASCIIEXPORT\t3\n*MODEL_TYPE\tBasic Model\n"
    "*SCENE\n{\n\t*SCENE_FILENAME\tx\n\t*SCENE_FIRSTFRAME\t0\n\t*SCENE_LASTFRAME\t100\n"
    "\t*SCENE_FRAMESPEED\t30\n\t*SCENE_TICKSPERFRAME\t160\n\t*SCENE_BACKGROUND_STATIC\t0x000000\n"
    "\t*SCENE_AMBIENT_STATIC\t0x191919\n}\n"
    "*MATERIAL_LIST\n{\n\t*MATERIAL_COUNT\t0\n}\n*OBJECT_LIST\n{\n\t*OBJECT_COUNT\t0\n}";

// Latin, Greek, CJK, a character beyond the BMP and a blank: none of it in a single ANSI code page.
const std::string kName = "mod\xC3\xA8le \xCE\xA9\xCE\xBB-\xE6\xA8\xA1\xE5\x9E\x8B-\xF0\x9F\x90\x89";

std::string withLineEnd(const std::string& text, const std::string& lineEnd) {
    std::string out;
    for (char ch : text) {
        if (ch == '\n')
            out += lineEnd;
        else
            out.push_back(ch);
    }
    return out;
}

TEST(PathsAndLineEnds, RoundTripUnderUnicodeNames) {
    TempDir dir;
    const std::string text = dir.path(kName + ".gmf");
    const std::string binary = dir.path(kName + ".bin.gmf");
    const std::string back = dir.path(kName + ".txt.gmf");
    writeFile(text, kText);

    auto compiled = runProcess(kBelmire, {text, binary});
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    EXPECT_EQ(readFile(binary).substr(0, 7), std::string("GMI\3\0\0\0", 7));

    auto decompiled = runProcess(kArdune, {"--quiet", binary, back});
    ASSERT_EQ(decompiled.status, 0) << decompiled.err;
    EXPECT_EQ(readTextFile(back), kText);
    EXPECT_EQ(readFile(back), withLineEnd(kText, kTextLineEnd));

    // The platform's text compiles back to the same bytes.
    auto again = runProcess(kBelmire, {back, dir.path("again.gmf")});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(readFile(dir.path("again.gmf")), readFile(binary));
}

TEST(PathsAndLineEnds, BelmireReadsLfAndCrLfAlike) {
    TempDir dir;
    writeFile(dir.path("lf.gmf"), kText);
    writeFile(dir.path("crlf.gmf"), withLineEnd(kText, "\r\n"));
    auto lf = runProcess(kBelmire, {"--no", dir.path("lf.gmf"), dir.path("lf.bin")});
    auto crlf = runProcess(kBelmire, {"--no", dir.path("crlf.gmf"), dir.path("crlf.bin")});
    ASSERT_EQ(lf.status, 0) << lf.err;
    ASSERT_EQ(crlf.status, 0) << crlf.err;
    EXPECT_EQ(readFile(dir.path("crlf.bin")), readFile(dir.path("lf.bin")));
}

TEST(PathsAndLineEnds, FailuresNameTheUnicodePath) {
    TempDir dir;
    const std::string missing = dir.path(kName + ".gmf");
    auto ardune = runProcess(kArdune, {missing, dir.path("out.gmf")});
    EXPECT_EQ(ardune.status, 1);
    EXPECT_NE(ardune.out.find(kName), std::string::npos) << ardune.out;
    auto belmire = runProcess(kBelmire, {missing, dir.path("out.gmf")});
    EXPECT_EQ(belmire.status, 1);
    EXPECT_NE(belmire.err.find(kName), std::string::npos) << belmire.err;
    EXPECT_FALSE(fileExists(dir.path("out.gmf")));
}

}  // namespace
