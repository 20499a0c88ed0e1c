// Whole-file input and atomic output under names outside any ANSI code page, and the line ends
// of text and binary output.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/io/atomic_output.h"
#include "platform/io/input_file.h"
#include "tests/support/run.h"

#ifdef _WIN32
#include "common/windows_headers.h"

#include "platform/io/utf8_path.h"
#endif

namespace {

using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

#ifdef _WIN32
constexpr const char* kTextLineEnd = "\r\n";
#else
constexpr const char* kTextLineEnd = "\n";
#endif

// Latin, Greek, CJK and a character beyond the BMP (a surrogate pair in UTF-16).
const std::string kUnicodeName =
    "mod\xC3\xA8le-\xCE\xA9\xCE\xBB-\xE6\xA8\xA1\xE5\x9E\x8B-\xF0\x9F\x90\x89.gmf";

// The names in a directory, as UTF-8.
std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(std::u8string(dir.begin(), dir.end()))) {
        std::u8string name = e.path().filename().u8string();
        names.emplace_back(name.begin(), name.end());
    }
    return names;
}

TEST(Files, UnicodeNamesAreKeptEndToEnd) {
    TempDir dir;
    const std::string path = dir.path(kUnicodeName);
    std::string error;
    gmf::AtomicOutputFile out;
    ASSERT_TRUE(out.open(path, false, error)) << error;
    ASSERT_TRUE(out.write(std::string("GMI\0\1", 5)));
    ASSERT_TRUE(out.commit(error)) << error;

    // The file carries the name itself, not its bytes read in some code page.
    EXPECT_EQ(namesIn(dir.root()), std::vector<std::string>{kUnicodeName});
    std::string data;
    ASSERT_TRUE(gmf::readWholeFile(path, data, error)) << error;
    EXPECT_EQ(data, std::string("GMI\0\1", 5));

    // Replacing an existing file of that name.
    gmf::AtomicOutputFile again;
    ASSERT_TRUE(again.open(path, false, error)) << error;
    ASSERT_TRUE(again.write("second"));
    ASSERT_TRUE(again.commit(error)) << error;
    EXPECT_EQ(readFile(path), "second");
    EXPECT_EQ(namesIn(dir.root()).size(), 1u);
}

// Whether text is whole UTF-8 characters (no sequence cut short).
bool validUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
        if (n == 0 || i + n > text.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// A long name of characters of several bytes each: its temporary file's name is cut at a
// character's end, never inside one (which Windows cannot store at all), and the file is made.
TEST(Files, ALongNameIsCutAtACharacterForItsTemporaryFile) {
    TempDir dir;
    std::string name;
    for (int i = 0; i < 54; ++i) name += "\xe6\xbc\xa2";  // 54 CJK characters, 162 bytes
    for (const std::string& tail : {std::string(".gmf"), std::string("\xf0\x9f\x98\x80.gmf")}) {
        const std::string path = dir.path(name + tail);
        std::string error;
        gmf::AtomicOutputFile out;
        ASSERT_TRUE(out.open(path, false, error)) << error;
        std::vector<std::string> names = namesIn(dir.root());
        ASSERT_EQ(names.size(), 1u);
        const std::string& temp = names.front();
        EXPECT_TRUE(validUtf8(temp)) << temp;
        ASSERT_TRUE(out.write("x"));
        ASSERT_TRUE(out.commit(error)) << error;
        EXPECT_EQ(readFile(path), "x");
        std::filesystem::remove(std::u8string(path.begin(), path.end()));
    }
}

TEST(Files, MissingUnicodeNameIsReportedWithTheName) {
    TempDir dir;
    std::string data, error;
    EXPECT_FALSE(gmf::readWholeFile(dir.path(kUnicodeName), data, error));
    EXPECT_NE(error.find(kUnicodeName), std::string::npos) << error;
}

TEST(Files, TextModeWritesThePlatformLineEnd) {
    TempDir dir;
    struct Case {
        bool textMode;
        std::string expected;
    };
    const Case cases[] = {
        {true, std::string("GMA") + kTextLineEnd + "\t*A\t1" + kTextLineEnd + kTextLineEnd},
        {false, "GMA\n\t*A\t1\n\n"},
    };
    for (const Case& c : cases) {
        std::string error;
        gmf::AtomicOutputFile out;
        ASSERT_TRUE(out.open(dir.path("out.gmf"), c.textMode, error)) << error;
        ASSERT_TRUE(out.write("GMA\n\t*A\t1\n\n"));
        ASSERT_TRUE(out.commit(error)) << error;
        EXPECT_EQ(readFile(dir.path("out.gmf")), c.expected) << "text mode " << c.textMode;
    }
}

TEST(Files, InputIsReadAsStored) {
    // belmire's reader takes CR LF as a line end itself, so no byte is translated or dropped
    // (a Windows text-mode read would end at the Ctrl-Z).
    TempDir dir;
    const std::string bytes = "GMA\r\n\x1A\r\nend";
    writeFile(dir.path("in.gmf"), bytes);
    std::string data, error;
    ASSERT_TRUE(gmf::readWholeFile(dir.path("in.gmf"), data, error)) << error;
    EXPECT_EQ(data, bytes);
}

#ifdef _WIN32
// A target with two names is written into, not replaced: both names get the new text and no
// other file is left. It used to be taken for a file of one name (the C library's stat says one
// whatever the file system holds) and replaced, the other name keeping the old bytes.
TEST(Files, ACopyIntoATargetOfTwoNamesGivesBothTheNewText) {
    TempDir dir;
    const std::string target = dir.path("out.txt"), alias = dir.path("alias.txt");
    writeFile(target, "old bytes");
    ASSERT_TRUE(CreateHardLinkW(gmf::toWide(alias).c_str(), gmf::toWide(target).c_str(), nullptr));
    const std::string text(64 * 1024, 'n');
    std::string error;
    gmf::AtomicOutputFile out;
    ASSERT_TRUE(out.open(target, false, error)) << error;
    ASSERT_TRUE(out.write(text));
    ASSERT_TRUE(out.commit(error)) << error;
    EXPECT_EQ(readFile(target), text);
    EXPECT_EQ(readFile(alias), text);
    EXPECT_EQ(namesIn(dir.root()).size(), 2u);
}

// A copy into a target of two names that fails half-way (here at a range of it that another
// handle has locked) leaves its old bytes under both names and no other file; it used to be
// emptied first and then left with the first part of the new text.
TEST(Files, AFailedCopyIntoATargetOfTwoNamesKeepsItsOldBytes) {
    TempDir dir;
    const std::string target = dir.path("out.txt"), alias = dir.path("alias.txt");
    writeFile(target, "old bytes");
    ASSERT_TRUE(CreateHardLinkW(gmf::toWide(alias).c_str(), gmf::toWide(target).c_str(), nullptr));
    const std::string text(64 * 1024, 'n');

    HANDLE other = CreateFileW(gmf::toWide(target).c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    OVERLAPPED range{};
    range.Offset = 8192;
    ASSERT_TRUE(LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 4096, 0, &range));
    // Windows refuses a write into the range through any other handle; wine lets it through, so
    // there the copy cannot be made to fail this way.
    HANDLE probe = CreateFileW(gmf::toWide(target).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(probe, INVALID_HANDLE_VALUE);
    OVERLAPPED at{};
    at.Offset = 8192;
    DWORD done = 0;
    const bool refused = !WriteFile(probe, "n", 1, &done, &at);
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = 9;
    if (!refused) SetFileInformationByHandle(probe, FileEndOfFileInfo, &end, sizeof end);
    CloseHandle(probe);
    if (!refused) {
        UnlockFileEx(other, 0, 4096, 0, &range);
        CloseHandle(other);
        GTEST_SKIP() << "this system lets a write into a range another handle has locked (wine): no "
                        "copy fails half-way";
    }
    std::string error;
    {
        gmf::AtomicOutputFile out;
        ASSERT_TRUE(out.open(target, false, error)) << error;
        ASSERT_TRUE(out.write(text));
        EXPECT_FALSE(out.commit(error));
        EXPECT_NE(error.find("cannot write " + target), std::string::npos) << error;
    }
    UnlockFileEx(other, 0, 4096, 0, &range);
    CloseHandle(other);
    EXPECT_EQ(readFile(target), "old bytes");
    EXPECT_EQ(readFile(alias), "old bytes");
    EXPECT_EQ(namesIn(dir.root()).size(), 2u);
}
#endif

}  // namespace
