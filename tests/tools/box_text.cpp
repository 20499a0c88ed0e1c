// The text of a window under wine, for scripts/windows_dropped.sh: box_text TITLE prints the
// title of the first top-level window so titled and the texts of its visible child controls (a
// message box's sentence and buttons, a dialog's file name), one a line, in UTF-8. Exit status 1 when no such
// window exists. Built by that script with the mingw-w64 compiler; not part of either program.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

std::string utf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

// WM_GETTEXT, which reaches an edit field of another process as GetWindowText does not.
std::wstring textOf(HWND window) {
    DWORD_PTR n = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &n)) return {};
    std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
    DWORD_PTR got = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, n + 1, reinterpret_cast<LPARAM>(text.data()),
                             SMTO_ABORTIFHUNG, 5000, &got))
        return {};
    text.resize(static_cast<std::size_t>(got));
    return text;
}

BOOL CALLBACK printChild(HWND child, LPARAM) {
    if (!IsWindowVisible(child)) return TRUE;
    std::string text = utf8(textOf(child));
    if (!text.empty()) std::printf("%s\n", text.c_str());
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: box_text TITLE\n");
        return 2;
    }
    HWND window = FindWindowW(nullptr, argv[1]);
    if (!window) return 1;
    // A top-level window's title is read without asking its thread, which may be busy.
    std::wstring title(512, L'\0');
    title.resize(static_cast<std::size_t>(std::max(0, GetWindowTextW(window, title.data(), 512))));
    std::printf("%s\n", utf8(title).c_str());
    EnumChildWindows(window, printChild, 0);
    return 0;
}
