#include "platform/win32/ui_win32.h"

// windows.h first: the shell's and COM's headers need its types.
#include <objbase.h>
#include <shobjidl.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>

namespace gmf {
namespace {

// Text in the ANSI code page (not UTF-8), as wide characters.
std::wstring fromAnsi(std::string_view text) {
    if (text.empty()) return {};
    int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

}  // namespace

std::wstring boxText(std::string_view text) {
    if (std::optional<std::wstring> wide = toWideIfUtf8(text)) return *wide;
    return fromAnsi(text);
}

FileDialogRecord::FileDialogRecord(const FileDialog& dialog)
    : title_(toWide(dialog.title)), folder_(toWide(dialog.folder)), file_(kDialogPathChars, L'\0') {
    filter_ = toWide(dialog.filterName);
    filter_.push_back(L'\0');
    filter_ += toWide(dialog.pattern);
    filter_.push_back(L'\0');
    filter_ += L"All files (*.*)";
    filter_.push_back(L'\0');
    filter_ += L"*.*";
    filter_.push_back(L'\0');  // the list ends in a second NUL: c_str() adds it
    if (folder_.size() > kInitialFolderChars) folder_.clear();
    const std::wstring name = toWide(dialog.name);
    if (name.size() < kDialogPathChars) std::copy(name.begin(), name.end(), file_.begin());
    // "*.glb" -> "glb"
    const std::wstring pattern = toWide(dialog.pattern);
    const std::size_t dot = pattern.rfind(L'.');
    if (dot != std::wstring::npos && pattern.find_first_of(L"*?", dot) == std::wstring::npos)
        extension_ = pattern.substr(dot + 1);
    ZeroMemory(&record_, sizeof record_);
    record_.lStructSize = sizeof record_;
    record_.hwndOwner = nullptr;
    record_.lpstrFile = file_.data();
    record_.nMaxFile = static_cast<DWORD>(kDialogPathChars);
    record_.lpstrFilter = filter_.c_str();
    record_.nFilterIndex = 1;
    record_.lpstrFileTitle = nullptr;
    record_.lpstrInitialDir = folder_.empty() ? nullptr : folder_.c_str();
    record_.lpstrTitle = title_.c_str();
    if (dialog.save) {
        // A save dialog must take a name that does not exist yet.
        record_.Flags = OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
        record_.lpstrDefExt = extension_.empty() ? nullptr : extension_.c_str();
    } else {
        record_.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    }
}

std::string FileDialogRecord::path() const {
    std::size_t n = 0;
    while (n < kDialogPathChars && file_[n] != L'\0') ++n;
    return toUtf8(std::wstring_view(file_.data(), n));
}

UINT messageBoxStyle(Icon icon) {
    switch (icon) {
        case Icon::Information:
            return MB_OK | MB_ICONINFORMATION;
        case Icon::Warning:
            return MB_OK | MB_ICONWARNING;
        case Icon::None:
            break;
    }
    return MB_OK;
}

std::optional<std::string> Win32Ui::chooseFile(const FileDialog& dialog) {
    if (!given_.empty()) {
        std::string path = std::move(given_.front());
        given_.pop_front();
        if (path.empty()) return std::nullopt;
        return path;
    }
    FileDialogRecord record(dialog);
    // Zero: cancelled or failed (a path longer than the buffer among them); either is no path,
    // but a failure says why, or the run would look cancelled.
    BOOL chosen = dialog.save ? GetSaveFileNameW(&record.record()) : GetOpenFileNameW(&record.record());
    if (!chosen) {
        if (DWORD error = CommDlgExtendedError()) {
            wchar_t text[160];
            std::swprintf(text, 160,
                          L"The file dialog could not be shown or could not take the path (error 0x%04lX).",
                          static_cast<unsigned long>(error));
            MessageBoxW(nullptr, text, boxText(dialog.title).c_str(), MB_OK | MB_ICONWARNING);
        }
        return std::nullopt;
    }
    std::string path = record.path();
    if (path.empty()) return std::nullopt;
    return path;
}

void Win32Ui::showMessage(std::string_view caption, std::string_view text, Icon icon) {
    MessageBoxW(nullptr, boxText(text).c_str(), boxText(caption).c_str(), messageBoxStyle(icon));
}

bool Win32Ui::askYesNo(std::string_view caption, std::string_view text) {
    if (answer_ != Answer::Ask) return answer_ == Answer::Yes;
    // A box that cannot be shown answers 0, which is not Yes.
    return MessageBoxW(nullptr, boxText(text).c_str(), boxText(caption).c_str(), kQuestionBoxStyle) == IDYES;
}

void Win32Ui::showMessageAt(const SourcePlace& place, std::string_view caption, std::string_view text,
                            Icon icon) {
    showMessage(caption, boxTextWithPlace(text, place), icon);
}

bool Win32Ui::askYesNoAt(const SourcePlace& place, std::string_view caption, std::string_view text) {
    return askYesNo(caption, boxTextWithPlace(text, place));
}

namespace {

// COM for the folder picker, on this thread, for the scope.
class ComScope {
public:
    ComScope() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ~ComScope() {
        if (ok()) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    bool ok() const { return SUCCEEDED(result_); }
    HRESULT result() const { return result_; }

private:
    HRESULT result_;
};

template <class T>
struct Released {
    T* p = nullptr;
    ~Released() {
        if (p) p->Release();
    }
};

// A folder dialog that could not be shown is no folder, as a cancelled one is, but the console
// says why: otherwise the run would look cancelled.
std::nullopt_t folderDialogFailed(const char* what, HRESULT result) {
    std::fprintf(stderr, "cannot show the folder dialog (%s: error 0x%08lX)\n", what,
                 static_cast<unsigned long>(result));
    return std::nullopt;
}

}  // namespace

std::optional<std::string> Win32Ui::chooseFolder(std::string_view title, std::string_view start) {
    ComScope com;
    if (!com.ok()) return folderDialogFailed("CoInitializeEx", com.result());
    Released<IFileOpenDialog> dialog;
    HRESULT result = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IFileOpenDialog, reinterpret_cast<void**>(&dialog.p));
    if (FAILED(result)) return folderDialogFailed("CoCreateInstance", result);
    FILEOPENDIALOGOPTIONS options = 0;
    dialog.p->GetOptions(&options);
    dialog.p->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
    dialog.p->SetTitle(toWide(title).c_str());
    if (!start.empty()) {
        // A folder that cannot be opened leaves the picker where the system opens it.
        Released<IShellItem> folder;
        if (SUCCEEDED(SHCreateItemFromParsingName(toWide(start).c_str(), nullptr, IID_IShellItem,
                                                  reinterpret_cast<void**>(&folder.p))))
            dialog.p->SetFolder(folder.p);
    }
    result = dialog.p->Show(nullptr);
    if (result == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::nullopt;
    if (FAILED(result)) return folderDialogFailed("Show", result);
    Released<IShellItem> item;
    if (FAILED(result = dialog.p->GetResult(&item.p))) return folderDialogFailed("GetResult", result);
    PWSTR path = nullptr;
    if (FAILED(result = item.p->GetDisplayName(SIGDN_FILESYSPATH, &path)) || !path)
        return folderDialogFailed("GetDisplayName", result);
    std::string folder = toUtf8(path);
    CoTaskMemFree(path);
    if (folder.empty()) return std::nullopt;
    return folder;
}

bool inWindowSession() {
    USEROBJECTFLAGS flags{};
    DWORD needed = 0;
    HWINSTA station = GetProcessWindowStation();
    if (!station || !GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed))
        return false;
    if (!(flags.dwFlags & WSF_VISIBLE)) return false;
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    bool underWine = ntdll && GetProcAddress(ntdll, "wine_get_version");
    if (underWine) {
        // Wine passes the Unix environment through.
        wchar_t value[2];
        bool display = GetEnvironmentVariableW(L"DISPLAY", value, 2) > 0 ||
                       GetEnvironmentVariableW(L"WAYLAND_DISPLAY", value, 2) > 0;
        return display;
    }
    return true;
}

bool hasOwnConsole() {
    // Alone on a console that has a window: a program started for another one without a
    // console window (CREATE_NO_WINDOW, DETACHED_PROCESS) is not taken for a desktop start.
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2) == 1 && GetConsoleWindow() != nullptr;
}

Utf8Console::Utf8Console() {
    previous_ = GetConsoleOutputCP();
    if (previous_ != 0 && previous_ != CP_UTF8 && !SetConsoleOutputCP(CP_UTF8)) previous_ = 0;
}

Utf8Console::~Utf8Console() {
    if (previous_ != 0 && previous_ != CP_UTF8) SetConsoleOutputCP(previous_);
}

}  // namespace gmf
