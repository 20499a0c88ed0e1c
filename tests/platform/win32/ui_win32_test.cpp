// The Windows dialogs' records and the box styles, checked without showing a window; and the
// UTF-8 / UTF-16 conversions at the edges.
#ifdef _WIN32
#include "platform/win32/ui_win32.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "ardune/decompiler.h"
#include "belmire/compiler.h"
#include "tests/support/scripted_ui.h"

namespace {

using testing_support::ScriptedUi;

// The dialogs a driver asks for, in order, recorded by a Ui that answers no file (belmire only
// asks for the output once it has an input).
std::vector<gmf::FileDialog> dialogsOf(int (*run)(gmf::Ui&, const gmf::Options&),
                                       std::optional<std::string> input) {
    ScriptedUi ui({std::move(input), std::nullopt});
    run(ui, gmf::Options{});
    return ui.dialogs;
}

std::string toUtf8Ascii(const std::wstring& ascii) {
    return std::string(ascii.begin(), ascii.end());
}

template <std::size_t N>
std::wstring chars(const wchar_t (&literal)[N]) {
    return std::wstring(literal, N - 1);
}

// The filter list as the record holds it: pairs of NUL-terminated strings, then a NUL.
std::wstring filterList(const OPENFILENAMEW& record) {
    const wchar_t* p = record.lpstrFilter;
    std::wstring list;
    while (*p) {
        std::size_t n = std::wcslen(p) + 1;
        list.append(p, n);
        p += n;
    }
    return list + L'\0';
}

TEST(Win32Dialogs, RecordsOfBothPrograms) {
    struct Case {
        const char* what;
        gmf::FileDialog dialog;
        const wchar_t* title;
        std::wstring filter;
        DWORD flags;
        const wchar_t* defaultExtension;
    };
    auto ardune = dialogsOf(ardune::runArdune, std::nullopt);
    auto belmire = dialogsOf(belmire::runBelmire, "missing.gmf");
    ASSERT_EQ(ardune.size(), 2u);
    ASSERT_EQ(belmire.size(), 2u);
    // Open dialogs take existing files only; save dialogs take a new name (an existing one after
    // a question) and add the extension to a name typed without one. Neither shows the
    // read-only box.
    const DWORD open = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    const DWORD save = OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
    const Case cases[] = {
        {"ardune input", ardune[0], L"Select Binary GMF File to decompile:",
         chars(L"Binary GMF File (*.gmf)\0*.gmf\0All files (*.*)\0*.*\0\0"), open, nullptr},
        {"ardune output", ardune[1], L"Select ASCII GMF File destination:",
         chars(L"ASCII GMF File (*.gmf)\0*.gmf\0All files (*.*)\0*.*\0\0"), save, L"gmf"},
        {"belmire input", belmire[0], L"Select ASCII GMF File to compile:",
         chars(L"ASCII GMF File (*.gmf)\0*.gmf\0All files (*.*)\0*.*\0\0"), open, nullptr},
        {"belmire output", belmire[1], L"Select Binary GMF File destination:",
         chars(L"Binary GMF File (*.gmf)\0*.gmf\0All files (*.*)\0*.*\0\0"), save, L"gmf"},
    };
    for (const Case& c : cases) {
        gmf::FileDialogRecord dialog(c.dialog);
        const OPENFILENAMEW& r = dialog.record();
        EXPECT_EQ(r.lStructSize, sizeof(OPENFILENAMEW)) << c.what;
        EXPECT_EQ(r.hwndOwner, nullptr) << c.what;
        EXPECT_EQ(r.hInstance, nullptr) << c.what;
        EXPECT_EQ(filterList(r), c.filter) << c.what;
        EXPECT_EQ(r.lpstrCustomFilter, nullptr) << c.what;
        EXPECT_EQ(r.nFilterIndex, 1u) << c.what;
        ASSERT_NE(r.lpstrFile, nullptr) << c.what;
        EXPECT_EQ(r.lpstrFile[0], L'\0') << c.what;
        // Room for the longest path Windows takes.
        EXPECT_EQ(r.nMaxFile, 32768u) << c.what;
        EXPECT_EQ(r.lpstrFileTitle, nullptr) << c.what;
        EXPECT_EQ(r.lpstrInitialDir, nullptr) << c.what;
        EXPECT_STREQ(r.lpstrTitle, c.title) << c.what;
        EXPECT_EQ(r.Flags, c.flags) << c.what;
        if (c.defaultExtension)
            EXPECT_STREQ(r.lpstrDefExt, c.defaultExtension) << c.what;
        else
            EXPECT_EQ(r.lpstrDefExt, nullptr) << c.what;
        EXPECT_EQ(r.lpfnHook, nullptr) << c.what;
    }
    EXPECT_FALSE(ardune[0].save);
    EXPECT_TRUE(ardune[1].save);
    EXPECT_FALSE(belmire[0].save);
    EXPECT_TRUE(belmire[1].save);
}

// Where the session puts the dialog: the initial folder and the suggested name, in wide
// characters; a folder too long for the dialog is not given; a .glb dialog adds ".glb".
TEST(Win32Dialogs, InitialFolderSuggestedNameAndExtension) {
    gmf::FileDialog dialog{true, "t", "Binary glTF File (*.glb)", "*.glb"};
    dialog.folder = "C:\\mod\xC3\xA8les";
    dialog.name = "ship.glb";
    gmf::FileDialogRecord record(dialog);
    EXPECT_STREQ(record.record().lpstrInitialDir, L"C:\\mod\u00E8les");
    EXPECT_STREQ(record.record().lpstrFile, L"ship.glb");
    EXPECT_STREQ(record.record().lpstrDefExt, L"glb");
    EXPECT_EQ(record.path(), "ship.glb");

    dialog.folder = "C:\\" + std::string(300, 'd');
    gmf::FileDialogRecord tooLong(dialog);
    EXPECT_EQ(tooLong.record().lpstrInitialDir, nullptr);
}

TEST(Win32Dialogs, ChosenPathComesBackAsUtf8) {
    gmf::FileDialogRecord dialog({false, "t", "f", "*.gmf"});
    // What the dialog leaves in the buffer: C:\modèle-模型-🐉.gmf
    const wchar_t chosen[] = L"C:\\mod\u00E8le-\u6A21\u578B-\U0001F409.gmf";
    std::wmemcpy(dialog.record().lpstrFile, chosen, sizeof chosen / sizeof(wchar_t));
    EXPECT_EQ(dialog.path(), "C:\\mod\xC3\xA8le-\xE6\xA8\xA1\xE5\x9E\x8B-\xF0\x9F\x90\x89.gmf");

    // A long path (past the old 260) comes back whole; a full buffer without a terminator
    // stops at its end.
    const std::wstring longPath = L"\\\\?\\C:\\" + std::wstring(400, L'd') + L"\\m.gmf";
    std::wmemcpy(dialog.record().lpstrFile, longPath.c_str(), longPath.size() + 1);
    EXPECT_EQ(dialog.path(), toUtf8Ascii(longPath));
    std::wmemset(dialog.record().lpstrFile, L'a', gmf::kDialogPathChars);
    EXPECT_EQ(dialog.path(), std::string(gmf::kDialogPathChars, 'a'));
}

TEST(Win32Dialogs, PathsGivenAnswerTheFirstDialogs) {
    // One path given (a file dropped onto the program): it answers the open dialog without a
    // window. The save dialog that follows is the system's: not shown here.
    gmf::Win32Ui ui({"C:\\in.gmf", ""});
    EXPECT_EQ(ui.chooseFile({false, "t", "f", "*.gmf"}), "C:\\in.gmf");
    EXPECT_EQ(ui.chooseFile({true, "t", "f", "*.gmf"}), std::nullopt);  // an empty path is none
}

TEST(Win32Boxes, StylesNameTheIconAndOk) {
    EXPECT_EQ(gmf::messageBoxStyle(gmf::Icon::None), UINT(MB_OK));
    EXPECT_EQ(gmf::messageBoxStyle(gmf::Icon::Information), UINT(MB_OK | MB_ICONINFORMATION));
    EXPECT_EQ(gmf::messageBoxStyle(gmf::Icon::Warning), UINT(MB_OK | MB_ICONWARNING));
    EXPECT_EQ(gmf::kQuestionBoxStyle, UINT(MB_YESNO | MB_ICONQUESTION));
}

TEST(Win32Boxes, FlagsAnswerQuestionsWithoutABox) {
    EXPECT_TRUE(gmf::Win32Ui({}, gmf::Answer::Yes).askYesNo("c", "t"));
    EXPECT_FALSE(gmf::Win32Ui({}, gmf::Answer::No).askYesNo("c", "t"));
}

TEST(Win32Text, Utf8AndUtf16) {
    const std::string utf8 = "a\xC3\xA8\xCE\xA9\xE6\xA8\xA1\xF0\x9F\x90\x89";
    const std::wstring wide = L"a\u00E8\u03A9\u6A21\U0001F409";
    EXPECT_EQ(gmf::toWide(utf8), wide);
    EXPECT_EQ(gmf::toUtf8(wide), utf8);
    EXPECT_EQ(gmf::toWide(""), L"");
    EXPECT_EQ(gmf::toUtf8(L""), "");
    EXPECT_EQ(gmf::toWide(std::string("a\0b", 3)), std::wstring(L"a\0b", 3));
    // Box texts: UTF-8 where they are, the ANSI code page for other bytes (an input dump).
    EXPECT_EQ(gmf::boxText(utf8), wide);
    bool ok = false;
    std::string latin = "caf\xE9";  // not UTF-8
    int n = MultiByteToWideChar(CP_ACP, 0, latin.data(), 4, nullptr, 0);
    std::wstring expected(static_cast<std::size_t>(n), L'\0');
    ok = MultiByteToWideChar(CP_ACP, 0, latin.data(), 4, expected.data(), n) == n;
    ASSERT_TRUE(ok);
    EXPECT_EQ(gmf::boxText(latin), expected);
}

}  // namespace
#endif  // _WIN32
