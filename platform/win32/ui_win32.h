// The Windows side of the platform: the system's open and save dialogs, the folder picker,
// message boxes and Yes/No questions, and the console's code page. Paths are UTF-8 in the code
// and become wide where Windows takes them (platform/io/utf8_path.h). Built only for Windows.
#pragma once

#include "common/windows_headers.h"
// windows.h first: commdlg.h needs its types.
#include <commdlg.h>

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/io/utf8_path.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_terminal.h"

namespace gmf {

// The file-name buffer of both dialogs, in wide characters, terminator included: the longest
// path Windows takes, so that a long path (the manifest declares the programs long-path aware)
// fits.
inline constexpr std::size_t kDialogPathChars = 32768;

// The dialog record of both programs: cleared to zero, no owner window, a file-name buffer of
// kDialogPathChars holding the suggested name (FileDialog::name), the filters "NAME (*.gmf)" and
// "All files (*.*)" with the first selected, no file-title buffer, the initial folder
// (FileDialog::folder; none when empty or too long for the dialog to take), the title. An open
// dialog takes only an existing file (OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST); a save dialog
// takes a new name in an existing folder, asks before replacing a file (OFN_PATHMUSTEXIST |
// OFN_OVERWRITEPROMPT) and adds the pattern's extension to a name typed without one. Neither
// shows the "Open as read-only" box (OFN_HIDEREADONLY), which would do nothing. It points into
// itself: not copyable.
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
    std::wstring filter_;     // name NUL pattern NUL "All files (*.*)" NUL "*.*" NUL NUL
    std::wstring folder_;     // the initial folder; empty: none
    std::wstring extension_;  // the pattern's extension, for a name typed without one
    std::wstring file_;       // kDialogPathChars: the suggested name, then zeros
    OPENFILENAMEW record_;
};

// The longest initial folder given to a file dialog: a longer one is not given (the dialog
// opens where the system chooses), since the dialogs of older systems and of wine do not take it.
inline constexpr std::size_t kInitialFolderChars = MAX_PATH - 1;

// The MessageBoxW style of a question: Yes and No, and the question icon.
inline constexpr UINT kQuestionBoxStyle = MB_YESNO | MB_ICONQUESTION;

// The MessageBoxW style of a box with an OK button and the icon.
UINT messageBoxStyle(Icon icon);

// A box text as MessageBoxW takes it: UTF-8 where the bytes are UTF-8, otherwise the ANSI code
// page (the input dump shows whatever bytes the model holds).
std::wstring boxText(std::string_view text);

class Win32Ui : public Ui {
public:
    // given: the paths of the command line, answering the first dialogs in order; the others
    // are shown. answer: --yes / --no answer the questions without a box; Ask shows them.
    explicit Win32Ui(std::deque<std::string> given = {}, Answer answer = Answer::Ask)
        : given_(std::move(given)), answer_(answer) {}

    std::optional<std::string> chooseFile(const FileDialog& dialog) override;
    void showMessage(std::string_view caption, std::string_view text, Icon icon) override;
    bool askYesNo(std::string_view caption, std::string_view text) override;
    // The place follows the text in the box.
    void showMessageAt(const SourcePlace& place, std::string_view caption, std::string_view text,
                       Icon icon) override;
    bool askYesNoAt(const SourcePlace& place, std::string_view caption, std::string_view text) override;
    // The system's folder picker (IFileOpenDialog with FOS_PICKFOLDERS), opening in start.
    std::optional<std::string> chooseFolder(std::string_view title, std::string_view start) override;

private:
    std::deque<std::string> given_;
    Answer answer_;
};

// Whether windows can be shown to a user: the process's window station is visible (not a
// service's, not a remote shell's). Under wine, also an X or Wayland display: without one a
// dialog would wait, unseen, forever.
bool inWindowSession();

// Whether the process has its console window to itself: started from the desktop
// (double-clicked, or files dropped onto it) rather than from a shell that shares its console
// or by a program that gave it no console window.
bool hasOwnConsole();

// UTF-8 as the console's output code page for the life of the object, the one before restored
// after; the programs write UTF-8 (paths, names from the model). Nothing without a console.
class Utf8Console {
public:
    Utf8Console();
    ~Utf8Console();
    Utf8Console(const Utf8Console&) = delete;
    Utf8Console& operator=(const Utf8Console&) = delete;

private:
    UINT previous_ = 0;
};

}  // namespace gmf
