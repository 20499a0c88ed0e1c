#include "platform/files.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/memory.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <process.h>
#include <windows.h>
#define GMF_GETPID _getpid
#else
#include <unistd.h>
#define GMF_GETPID getpid
#endif

namespace gmf {
namespace {

#ifdef _WIN32
// The wide form of a UTF-8 path; nothing for bytes that are not UTF-8 (a name typed or piped in
// another code page), which no Windows file can have.
std::optional<std::wstring> widePath(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    const int size = static_cast<int>(utf8.size());
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (n <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), n);
    return wide;
}
#endif

// A path that invalidPath accepted; converting it never throws.
std::filesystem::path toPath(const std::string& utf8) {
#ifdef _WIN32
    return std::filesystem::path(widePath(utf8).value_or(std::wstring()));
#else
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
#endif
}

std::FILE* openFile(const std::string& path, const char* mode) {
#ifdef _WIN32
    std::wstring wmode(mode, mode + std::strlen(mode));
    return _wfopen(toPath(path).c_str(), wmode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

std::string reason() {
    return std::strerror(errno);
}

}  // namespace

std::optional<std::string> invalidPath(const std::string& path) {
#ifdef _WIN32
    if (!widePath(path)) return "the name is not valid UTF-8";
#else
    (void)path;
#endif
    return std::nullopt;
}

bool readWholeFile(const std::string& path, std::string& data, std::string& error) {
    if (std::optional<std::string> why = invalidPath(path)) {
        error = "cannot open " + path + ": " + *why;
        return false;
    }
    std::FILE* f = openFile(path, "rb");
    if (!f) {
        error = "cannot open " + path + ": " + reason();
        return false;
    }
    data.clear();
    std::error_code ec;
    auto size = std::filesystem::file_size(toPath(path), ec);
    if (!ec) {
        // Found from the size alone: nothing is allocated for an input that cannot fit.
        if (std::optional<std::string> tooLarge = inputTooLarge(size)) {
            error = "cannot read " + path + ": " + *tooLarge;
            std::fclose(f);
            return false;
        }
        data.reserve(static_cast<std::size_t>(size));
    }
    char buffer[1 << 16];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.append(buffer, n);
    bool ok = !std::ferror(f);
    if (!ok) error = "cannot read " + path + ": " + reason();
    std::fclose(f);
    return ok;
}

AtomicOutputFile::~AtomicOutputFile() {
    discard();
}

bool AtomicOutputFile::open(const std::string& target, bool textMode, std::string& error) {
    static std::atomic<unsigned> counter{0};
    target_ = target;
    if (std::optional<std::string> why = invalidPath(target)) {
        error = "cannot create " + target + ": " + *why;
        return false;
    }
    temp_ = target + ".~" + std::to_string(GMF_GETPID()) + "-" + std::to_string(counter++) + ".tmp";
    file_ = openFile(temp_, textMode ? "w" : "wb");
    if (!file_) {
        error = "cannot create " + target + ": " + reason();
        return false;
    }
    return true;
}

bool AtomicOutputFile::write(std::string_view bytes) {
    if (!file_ || failed_) return false;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) failed_ = true;
    return !failed_;
}

bool AtomicOutputFile::commit(std::string& error) {
    if (!file_) {
        error = "no output file is open";
        return false;
    }
    bool ok = !failed_ && std::fflush(file_) == 0 && !std::ferror(file_);
    ok = (std::fclose(file_) == 0) && ok;
    file_ = nullptr;
    if (!ok) {
        error = "cannot write " + target_ + ": " + reason();
        std::error_code removeError;
        std::filesystem::remove(toPath(temp_), removeError);
        return false;
    }
    std::error_code ec;
    std::filesystem::rename(toPath(temp_), toPath(target_), ec);
    if (ec) {
        error = "cannot replace " + target_ + ": " + ec.message();
        std::filesystem::remove(toPath(temp_), ec);
        return false;
    }
    temp_.clear();
    return true;
}

void AtomicOutputFile::discard() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temp_.empty()) {
        // Called from the destructor, also while an exception unwinds: nothing may escape.
        try {
            std::error_code ec;
            std::filesystem::remove(toPath(temp_), ec);
        } catch (...) {
        }
        temp_.clear();
    }
}

}  // namespace gmf
