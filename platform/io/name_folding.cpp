#include "platform/io/name_folding.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/io/utf8_path.h"

#ifdef _WIN32
#include "common/windows_headers.h"
#else
#include <utf8proc.h>
#endif
#ifdef __linux__
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <unistd.h>
#endif

namespace gmf {
namespace fs = std::filesystem;

namespace {

#ifdef __linux__
// File systems that compare names without regard to case (some also to the form of a letter).
bool foldingKind(long type) {
    switch (static_cast<unsigned long>(type)) {
        case MSDOS_SUPER_MAGIC:  // vfat
        case 0x2011BAB0UL:       // exfat
        case 0x5346544EUL:       // ntfs (ntfs-3g reports fuseblk, below)
        case 0x7366746EUL:       // ntfs3
        case 0xFF534D42UL:       // cifs
        case 0xFE534D42UL:       // smb2
        case 0x482BUL:           // hfsplus
        case 0x4244UL:           // hfs
        case 0x65735546UL:       // fuse (ntfs-3g and the like): folds or not, take it as folding
            return true;
        default:
            return false;
    }
}

// The casefold flag of a folder (ext4, f2fs made with casefolding), which its new subfolders take.
bool casefoldFlag(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    const bool got = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    ::close(fd);
#ifndef FS_CASEFOLD_FL
    constexpr int FS_CASEFOLD_FL = 0x40000000;
#endif
    return got && (flags & FS_CASEFOLD_FL) != 0;
}
#endif

}  // namespace

bool foldsNames(const std::string& path) {
#if defined(_WIN32) || defined(__APPLE__)
    (void)path;
    return true;
#elif defined(__linux__)
    std::error_code ec;
    fs::path folder = fs::absolute(pathOf(path), ec);
    if (ec) return false;
    while (!fs::is_directory(folder, ec) && folder.has_relative_path()) folder = folder.parent_path();
    struct statfs info {};
    if (::statfs(folder.c_str(), &info) == 0 && foldingKind(static_cast<long>(info.f_type))) return true;
    return casefoldFlag(folder);
#else
    (void)path;
    return false;
#endif
}

std::string foldedName(std::string_view utf8) {
#ifdef _WIN32
    // Bytes that are not UTF-8 are kept as they are (no Windows name holds them).
    const std::optional<std::wstring> maybeWide = toWideIfUtf8(utf8);
    if (!maybeWide || maybeWide->empty()) return std::string(utf8);
    const std::wstring& wide = *maybeWide;
    std::wstring upper(wide.size(), L'\0');
    const int n =
        LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), static_cast<int>(wide.size()),
                      upper.data(), static_cast<int>(upper.size()), nullptr, nullptr, 0);
    if (n <= 0) return std::string(utf8);
    upper.resize(static_cast<std::size_t>(n));
    return toUtf8(upper);
#else
    utf8proc_uint8_t* folded = nullptr;
    const auto options =
        static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD);
    const utf8proc_ssize_t n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(utf8.data()),
                                            static_cast<utf8proc_ssize_t>(utf8.size()), &folded, options);
    if (n < 0) return std::string(utf8);
    std::string result(reinterpret_cast<const char*>(folded), static_cast<std::size_t>(n));
    std::free(folded);
    return result;
#endif
}

}  // namespace gmf
