#include "platform/io/utf8_path.h"

#include <cstring>

#ifdef _WIN32
#include "common/windows_headers.h"
#endif

namespace gmf {
namespace fs = std::filesystem;

#ifdef _WIN32
namespace {

// The wide form of a UTF-8 path; nothing for bytes that are not UTF-8 (a name typed or piped in
// another code page), which no Windows file can have.
std::optional<std::wstring> widePath(std::string_view utf8, DWORD flags = MB_ERR_INVALID_CHARS) {
    if (utf8.empty()) return std::wstring();
    const int size = static_cast<int>(utf8.size());
    const int n = MultiByteToWideChar(CP_UTF8, flags, utf8.data(), size, nullptr, 0);
    if (n <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, flags, utf8.data(), size, wide.data(), n);
    return wide;
}

}  // namespace

std::wstring toWide(std::string_view utf8) {
    return widePath(utf8, 0).value_or(std::wstring());
}

std::optional<std::wstring> toWideIfUtf8(std::string_view utf8) {
    return widePath(utf8);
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
#endif

std::optional<std::string> invalidPath(const std::string& path) {
#ifdef _WIN32
    if (!widePath(path)) return "the name is not valid UTF-8";
#else
    (void)path;
#endif
    return std::nullopt;
}

fs::path pathOf(const std::string& utf8) {
#ifdef _WIN32
    return fs::path(widePath(utf8).value_or(std::wstring()));
#else
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
#endif
}

std::string utf8Of(const fs::path& path) {
    std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

std::string genericUtf8Of(const fs::path& path) {
    std::u8string s = path.generic_u8string();
    return std::string(s.begin(), s.end());
}

std::FILE* openUtf8(const std::string& path, const char* mode) {
#ifdef _WIN32
    std::wstring wmode(mode, mode + std::strlen(mode));
    return _wfopen(pathOf(path).c_str(), wmode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

}  // namespace gmf
