// Paths are UTF-8 throughout the programs. These are the conversions at the edges: to the
// std::filesystem path the system takes (wide on Windows, so that a name outside the ANSI code
// page works), back to UTF-8, and fopen of a UTF-8 path.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace gmf {

// Why path cannot name a file here (on Windows: bytes that are not UTF-8, as a name typed or
// piped in another code page); nothing when it can. Paths it accepts convert without throwing.
std::optional<std::string> invalidPath(const std::string& path);

// A path that invalidPath accepted; converting it never throws.
std::filesystem::path pathOf(const std::string& utf8);
std::string utf8Of(const std::filesystem::path& path);
// With '/' between the parts on every platform (a relative path in messages and names).
std::string genericUtf8Of(const std::filesystem::path& path);

// std::fopen of a UTF-8 path.
std::FILE* openUtf8(const std::string& path, const char* mode);

#ifdef _WIN32
// UTF-8 to UTF-16; an invalid sequence becomes U+FFFD.
std::wstring toWide(std::string_view utf8);
// UTF-8 to UTF-16; nothing for bytes that are not UTF-8 (text in another code page).
std::optional<std::wstring> toWideIfUtf8(std::string_view utf8);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string toUtf8(std::wstring_view wide);
#endif

}  // namespace gmf
