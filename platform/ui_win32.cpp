#include "platform/ui_win32.h"

namespace gmf {
namespace {

std::wstring convert(UINT codePage, DWORD flags, std::string_view text, bool& ok) {
    ok = true;
    if (text.empty()) return {};
    int n = MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) {
        ok = false;
        return {};
    }
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

}  // namespace

std::wstring toWide(std::string_view utf8) {
    bool ok;
    return convert(CP_UTF8, 0, utf8, ok);
}

std::string toUtf8(std::wstring_view wide) {
    if (wide.empty()) return {};
    int size = static_cast<int>(wide.size());
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string utf8(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), n, nullptr, nullptr);
    return utf8;
}

std::wstring boxText(std::string_view text) {
    bool ok;
    std::wstring wide = convert(CP_UTF8, MB_ERR_INVALID_CHARS, text, ok);
    if (!ok) wide = convert(CP_ACP, 0, text, ok);
    return wide;
}

FileDialogRecord::FileDialogRecord(const FileDialog& dialog) : title_(toWide(dialog.title)) {
    filter_ = toWide(dialog.filterName);
    filter_.push_back(L'\0');
    filter_ += toWide(dialog.pattern);
    filter_.push_back(L'\0');  // the list ends in a second NUL: c_str() adds it
    ZeroMemory(&record_, sizeof record_);
    record_.lStructSize = sizeof record_;
    record_.hwndOwner = nullptr;
    record_.lpstrFile = file_;
    record_.nMaxFile = static_cast<DWORD>(kDialogPathChars);
    record_.lpstrFilter = filter_.c_str();
    record_.nFilterIndex = 1;
    record_.lpstrFileTitle = nullptr;
    record_.lpstrInitialDir = nullptr;
    record_.lpstrTitle = title_.c_str();
    record_.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
}

std::string FileDialogRecord::path() const {
    std::size_t n = 0;
    while (n < kDialogPathChars && file_[n] != L'\0') ++n;
    return toUtf8(std::wstring_view(file_, n));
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
    FileDialogRecord record(dialog);
    // Zero: cancelled or failed (a path longer than the buffer among them); either is no path.
    BOOL chosen = dialog.save ? GetSaveFileNameW(&record.record()) : GetOpenFileNameW(&record.record());
    if (!chosen) return std::nullopt;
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
    return MessageBoxW(nullptr, boxText(text).c_str(), boxText(caption).c_str(), MB_YESNO) == IDYES;
}

void Win32Ui::showMessageAt(const SourcePlace& place, std::string_view caption, std::string_view text,
                            Icon icon) {
    showMessage(caption, boxTextWithPlace(text, place), icon);
}

bool Win32Ui::askYesNoAt(const SourcePlace& place, std::string_view caption, std::string_view text) {
    return askYesNo(caption, boxTextWithPlace(text, place));
}

}  // namespace gmf
