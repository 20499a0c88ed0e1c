// The Windows side of the platform: the system's open and save dialogs, message boxes and
// Yes/No questions, and the UTF-8 / UTF-16 conversions at the edges. Paths are UTF-8 in the
// code and become wide where Windows takes them, so a name outside the ANSI code page works.
// Built only for Windows.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: commdlg.h needs its types.
#include <commdlg.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui.h"
#include "platform/ui_terminal.h"

namespace gmf {

// UTF-8 to UTF-16; an invalid sequence becomes U+FFFD.
std::wstring toWide(std::string_view utf8);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string toUtf8(std::wstring_view wide);

// The file-name buffer of both dialogs, in wide characters, terminator included.
inline constexpr std::size_t kDialogPathChars = 260;

// The dialog record of both programs: cleared to zero, no owner window, an empty 260-character
// file-name buffer, one filter selected (index 1), no file-title buffer, no initial directory,
// the title, and OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST. It points into itself: not copyable.
class FileDialogRecord {
public:
    explicit FileDialogRecord(const FileDialog& dialog);
    FileDialogRecord(const FileDialogRecord&) = delete;
    FileDialogRecord& operator=(const FileDialogRecord&) = delete;

    OPENFILENAMEW& record() { return record_; }
    const OPENFILENAMEW& record() const { return record_; }
    // The path in the file-name buffer, in UTF-8.
    std::string path() const;

private:
    std::wstring title_;
    std::wstring filter_;  // name NUL pattern NUL NUL
    wchar_t file_[kDialogPathChars] = {};
    OPENFILENAMEW record_;
};

// The MessageBoxW style of a box with an OK button and the icon.
UINT messageBoxStyle(Icon icon);

// A box text as MessageBoxW takes it: UTF-8 where the bytes are UTF-8, otherwise the ANSI code
// page (the input dump shows whatever bytes the model holds).
std::wstring boxText(std::string_view text);

class Win32Ui : public Ui {
public:
    // answer: --yes / --no answer the questions without a box; Ask shows them.
    explicit Win32Ui(Answer answer = Answer::Ask) : answer_(answer) {}

    std::optional<std::string> chooseFile(const FileDialog& dialog) override;
    void showMessage(std::string_view caption, std::string_view text, Icon icon) override;
    bool askYesNo(std::string_view caption, std::string_view text) override;
    // The place follows the text in the box.
    void showMessageAt(const SourcePlace& place, std::string_view caption, std::string_view text,
                       Icon icon) override;
    bool askYesNoAt(const SourcePlace& place, std::string_view caption, std::string_view text) override;

private:
    Answer answer_;
};

}  // namespace gmf
