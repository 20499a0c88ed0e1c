#include "platform/io/atomic_output.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/io/mapped_output.h"
#include "platform/io/temporary_files.h"
#include "platform/io/utf8_path.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include "common/windows_headers.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif
#endif

namespace gmf {
namespace fs = std::filesystem;
namespace {

using NativeChar = fs::path::value_type;

std::string reasonOf(int error) {
    return std::strerror(error);
}

std::string reason() {
    return reasonOf(errno);
}

// The file a path finally names: its symlinks followed, each relative one from its own folder.
// With follow false, a link there is refused; and a link in a folder that everyone may write
// and only owners may delete from (sticky, as /tmp) is followed only when it belongs to us or to
// the folder's owner, as the system's protected_symlinks has it, so that no other user's link
// planted there leads the output elsewhere. The reason when a link is refused.
std::optional<std::string> followLinks(fs::path& path, bool follow) {
    for (int depth = 0; depth < 40; ++depth) {
        std::error_code ec;
        if (!fs::is_symlink(path, ec)) break;
        if (!follow) return "it is a symbolic link, and a batch follows none in its output folder";
#ifndef _WIN32
        struct stat link {
        }, folder{};
        const fs::path parent = path.parent_path().empty() ? fs::path(".") : path.parent_path();
        if (lstat(path.c_str(), &link) == 0 && stat(parent.c_str(), &folder) == 0 &&
            (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH) && link.st_uid != geteuid() &&
            link.st_uid != folder.st_uid)
            return "it is a symbolic link of another user in the shared folder " + utf8Of(parent) +
                   ", which is not followed";
#endif
        fs::path target = fs::read_symlink(path, ec);
        if (ec) break;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return std::nullopt;
}

bool syncFile(std::FILE* f) {
#ifdef _WIN32
    return FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)))) != 0;
#else
    // A pipe or a terminal cannot be synced, and needs not be.
    return fsync(fileno(f)) == 0 || errno == EINVAL || errno == EROFS;
#endif
}

// How many names the file has. On Windows the C library's stat always says one, so the count is
// asked of the file system (a file that cannot be opened to ask is taken to have one name).
std::uintmax_t linkCount(const fs::path& path) {
#ifdef _WIN32
    const HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = GetFileInformationByHandle(file, &information) != 0;
    CloseHandle(file);
    return known ? information.nNumberOfLinks : 1;
#else
    std::error_code ec;
    return fs::hard_link_count(path, ec);  // an error's count is the largest: written in place
#endif
}

#ifndef _WIN32
void syncFolder(const fs::path& folder) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    ::close(fd);
}

// The target's permission bits, owner and group on the new file. Owner and group only where
// the process may set them; the bits after them, since a change of owner clears set-user-ID.
void copyOwnership(int fd, bool targetExists, const struct stat& target) {
    if (!targetExists) {
        fchmod(fd, newFileMode());
        return;
    }
    if (target.st_uid != geteuid() || target.st_gid != getegid()) {
        if (fchown(fd, target.st_uid, target.st_gid) != 0) {
            [[maybe_unused]] int ignored = fchown(fd, static_cast<uid_t>(-1), target.st_gid);
        }
    }
    fchmod(fd, target.st_mode & 07777);
}

// The target's extended attributes on the new file: its access control list
// (system.posix_acl_access) and the user's own (user.*); the system labels (security.*) and
// the administrator's (trusted.*) are the system's to set. false when one could not be set.
bool copyAttributes(const fs::path& target, int fd) {
#ifdef __linux__
    std::vector<char> names(4096);
    ssize_t listed;
    while ((listed = listxattr(target.c_str(), names.data(), names.size())) < 0 && errno == ERANGE)
        names.resize(names.size() * 4);
    if (listed < 0) return errno == ENOTSUP;  // a file system without them
    std::vector<char> value(4096);
    for (ssize_t at = 0; at < listed;) {
        const std::string_view name(names.data() + at);
        at += static_cast<ssize_t>(name.size()) + 1;
        if (!name.starts_with("user.") && name != "system.posix_acl_access") continue;
        ssize_t size;
        while ((size = getxattr(target.c_str(), name.data(), value.data(), value.size())) < 0 &&
               errno == ERANGE)
            value.resize(value.size() * 4);
        if (size < 0) return false;
        if (fsetxattr(fd, name.data(), value.data(), static_cast<std::size_t>(size), 0) != 0) return false;
    }
#else
    (void)target;
    (void)fd;
#endif
    return true;
}
#endif

}  // namespace

AtomicOutputFile::~AtomicOutputFile() {
    discard();
}

bool AtomicOutputFile::open(const std::string& target, bool textMode, std::string& error, bool follow) {
    installSignalHandlers();
    discard();
    given_ = target;
    followLinks_ = follow;
    if (std::optional<std::string> why = invalidPath(target)) {
        error = "cannot create " + target + ": " + *why;
        return false;
    }
    failed_ = false;
    writeErrno_ = 0;
    inPlace_ = false;
    fs::path final = pathOf(target);
    if (std::optional<std::string> refused = followLinks(final, followLinks_)) {
        error = "cannot write " + target + ": " + *refused;
        return false;
    }
    bool systemsName = false;  // a name the system resolves itself: written through as given
#ifndef _WIN32
    // What the system opens for the name. A loop of links, or a link the system refuses, is
    // refused here too; a name it resolves itself (/dev/stdout, /proc/self/fd/1 to a pipe) is
    // not the file the links name in user space, and is written through as given.
    struct stat opened {};
    if (stat(target.c_str(), &opened) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) {
            error = "cannot write " + target + ": " + reason();
            return false;
        }
    } else {
        struct stat named {};
        if (stat(final.c_str(), &named) != 0 || named.st_dev != opened.st_dev ||
            named.st_ino != opened.st_ino) {
            final = pathOf(target);
            systemsName = true;
        }
    }
#endif
    target_ = utf8Of(final);
    fs::path folder = final.parent_path();
    std::error_code ec;

    fs::file_status status = fs::status(final, ec);
    targetExists_ = fs::exists(status);
    if (fs::is_directory(status)) {
        error = "cannot write " + target + ": it is a folder";
        return false;
    }
    if (!folder.empty()) {
        fs::file_status folderStatus = fs::status(folder, ec);
        if (!fs::exists(folderStatus)) {
            error = "cannot create " + target + ": the folder " + utf8Of(folder) + " does not exist";
            return false;
        }
        if (!fs::is_directory(folderStatus)) {
            error = "cannot create " + target + ": " + utf8Of(folder) + " is not a folder";
            return false;
        }
    }
#ifdef _WIN32
    if (targetExists_) {
        DWORD attributes = GetFileAttributesW(final.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
            error = "cannot write " + target + ": the file is read-only";
            return false;
        }
    }
#else
    struct stat targetStat {};
    if (targetExists_) {
        if (access(final.c_str(), W_OK) != 0) {
            error = "cannot write " + target + ": " + reason();
            return false;
        }
        stat(final.c_str(), &targetStat);
    }
#endif
    // A device, a pipe or a file of several names is written where it is.
    if (targetExists_ && (systemsName || !fs::is_regular_file(status) || linkCount(final) > 1))
        inPlace_ = true;

    fs::path created;
    if (!inPlace_) {
        file_ =
            createTemp(folder.empty() ? fs::path(".") : folder, final.filename(), textMode, created, slot_);
        if (!file_) {
            int e = errno;
            if (!targetExists_ || (e != EACCES && e != EPERM && e != EROFS)) {
                error = "cannot create " + target + ": " + reasonOf(e);
                return false;
            }
            inPlace_ = true;  // a writable file in a folder we cannot write
        }
    }
#ifndef _WIN32
    if (file_) {
        copyOwnership(fileno(file_), targetExists_, targetStat);
        // Attributes that the new file cannot take (a file system without them, a name the
        // process may not set): the output is written into the target's own inode instead.
        if (targetExists_ && !copyAttributes(final, fileno(file_))) {
            std::fclose(file_);
            file_ = nullptr;
            fs::remove(created, ec);
            unregisterTemp(slot_);
            slot_ = -1;
            inPlace_ = true;
        }
    }
#endif
    if (inPlace_) {
        fs::path spool = fs::temp_directory_path(ec);
        if (ec) {
            error = "cannot write " + target + ": no temporary file for the output: " + ec.message();
            return false;
        }
        file_ = createTemp(spool, final.filename(), textMode, created, slot_);
        if (!file_) {
            error = "cannot write " + target + ": no temporary file for the output: " + reason();
            return false;
        }
    }
    temp_ = utf8Of(created);
    return true;
}

bool AtomicOutputFile::write(std::string_view bytes) {
    if (mapped_) {
        const bool ok = mapped_->writeAt(position_, bytes);
        position_ += bytes.size();
        return ok;
    }
    if (!file_ || failed_) return false;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        failed_ = true;
        writeErrno_ = errno;
    }
    position_ += bytes.size();
    return !failed_;
}

bool AtomicOutputFile::failed() const {
    return failed_ || (mapped_ && mapped_->error() != 0);
}

std::string AtomicOutputFile::writtenPath() {
    if (failed() || temp_.empty() || mapped_) return {};
    if (file_ && std::fflush(file_) != 0) return {};
    return temp_;
}

std::string AtomicOutputFile::writeFailure() const {
    const int e = failed_ ? writeErrno_ : mapped_ ? mapped_->error() : 0;
    if (!failed_ && e == 0) return {};
    return "cannot write " + given_ + ": " + reasonOf(e ? e : EIO);
}

bool AtomicOutputFile::writeInParallel(std::uint64_t expected, unsigned threads, bool whole) {
    if (!file_ || failed_ || position_ != 0 || mapped_) return mapped_ != nullptr;
    // The cheap questions first: a small output asks nothing of the system.
    if (expected < MappedOutput::kLeastBytes) return false;
#ifdef _WIN32
    (void)threads;
    (void)whole;
    return false;
#else
    if (threads < (whole ? MappedOutput::kThreadsToGainWhole : MappedOutput::kThreadsToGain)) return false;
    try {
        auto mapped = std::make_unique<MappedOutput>();
        if (!mapped->attach(fileno(file_))) return false;
        if (whole) mapped->dropCopiedPages();
        mapped_ = std::move(mapped);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
#endif
}

bool AtomicOutputFile::writeAt(std::uint64_t offset, std::string_view bytes) {
    if (mapped_) {
        // Any thread: failed_ is set only by the thread that commits.
        return mapped_->writeAt(offset, bytes);
    }
    if (!file_ || failed_) return false;
    if (offset != position_) {
#ifdef _WIN32
        const bool moved = _fseeki64(file_, static_cast<long long>(offset), SEEK_SET) == 0;
#else
        const bool moved = fseeko(file_, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
        if (!moved) {
            failed_ = true;
            writeErrno_ = errno;
            return false;
        }
        position_ = offset;
    }
    return write(bytes);
}

bool AtomicOutputFile::reserve(std::uint64_t size, const std::atomic<bool>& stop) {
#if defined(__linux__)
    if (!file_ || mapped_ || !MappedOutput::roomToBeMade(fileno(file_), size)) return false;
    constexpr std::uint64_t kPiece = std::uint64_t(8) << 20;
    for (std::uint64_t end = size; end > 0 && !stop.load(std::memory_order_relaxed);) {
        const std::uint64_t from = end > kPiece ? end - kPiece : 0;
        // A failure (the file system full) is left to the writes, which report it.
        if (fallocate(fileno(file_), 0, static_cast<off_t>(from), static_cast<off_t>(end - from)) != 0) break;
        end = from;
    }
    return true;
#else
    (void)size;
    (void)stop;
    return false;
#endif
}

bool AtomicOutputFile::resize(std::uint64_t size) {
    if (mapped_) {
        mapped_->cut(size);
        return true;
    }
    if (!file_ || failed_) return false;
#ifdef _WIN32
    const bool cut = std::fflush(file_) == 0 && _chsize_s(_fileno(file_), static_cast<long long>(size)) == 0;
#else
    const bool cut = std::fflush(file_) == 0 && ftruncate(fileno(file_), static_cast<off_t>(size)) == 0;
#endif
    if (!cut) {
        failed_ = true;
        writeErrno_ = errno;
    }
    return !failed_;
}

bool AtomicOutputFile::commit(std::string& error) {
    if (!file_) {
        error = "no output file is open";
        return false;
    }
    bool ok = !failed_;
    if (mapped_) {
        if (!mapped_->finish()) {
            ok = false;
            writeErrno_ = mapped_->error();
        }
        mapped_.reset();
    }
    if (ok && (std::fflush(file_) != 0 || std::ferror(file_))) {
        ok = false;
        writeErrno_ = errno;
    }
    if (ok && !inPlace_ && !syncFile(file_)) {
        ok = false;
        writeErrno_ = errno;
    }
    if (std::fclose(file_) != 0 && ok) {
        ok = false;
        writeErrno_ = errno;
    }
    file_ = nullptr;
    if (!ok) {
        error = "cannot write " + given_ + ": " + reasonOf(writeErrno_ ? writeErrno_ : EIO);
        discard();
        return false;
    }
    ok = inPlace_ ? copyIntoTarget(error) : replaceTarget(error);
    discard();  // the temporary file is gone after a rename; a spool is removed
    return ok;
}

bool AtomicOutputFile::replaceTarget(std::string& error) {
    fs::path temp = pathOf(temp_), target = pathOf(target_);
#ifdef _WIN32
    // ReplaceFileW keeps the target's attributes and security; a new target is a plain move.
    BOOL done = targetExists_ ? ReplaceFileW(target.c_str(), temp.c_str(), nullptr,
                                             REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                              : FALSE;
    if (!done)
        done = MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!done) {
        error = "cannot replace " + given_ + ": " + std::system_category().message(int(GetLastError()));
        return false;
    }
#else
    // Nothing after the rename allocates: once the output is in place, nothing may fail.
    const fs::path folder = target.parent_path();
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
        error = "cannot replace " + given_ + ": " + reason();
        return false;
    }
    syncFolder(folder);
#endif
    unregisterTemp(slot_);
    slot_ = -1;
    temp_.clear();
    return true;
}

#ifndef _WIN32

namespace {

// Writes the whole of bytes at offset; false with errno set.
bool writeAllAt(int fd, const char* bytes, std::size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t n = pwrite(fd, bytes, size, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

// Copies from's first size bytes over to's from the start and cuts to to size; false with errno
// set. Only system calls, into a buffer made before.
bool copyOver(int from, int to, std::uint64_t size, std::vector<char>& buffer) {
    for (std::uint64_t at = 0; at < size;) {
        const ssize_t n = pread(from, buffer.data(), buffer.size(), static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;  // shorter than it was
            return false;
        }
        if (!writeAllAt(to, buffer.data(), static_cast<std::size_t>(n), static_cast<off_t>(at))) return false;
        at += static_cast<std::uint64_t>(n);
    }
    return ftruncate(to, static_cast<off_t>(size)) == 0 &&
           (fsync(to) == 0 || errno == EINVAL || errno == EROFS);
}

}  // namespace

// The target keeps its inode (its other names, its attributes). Nothing of it is touched until
// the whole new text is known to fit (its blocks allocated beyond its end) and its old bytes are
// kept aside in the system's temporary folder; the copy is then done with the ending signals
// held off, and a copy that fails puts the old bytes back (or says where they are kept).
bool AtomicOutputFile::copyIntoTarget(std::string& error) {
    const int from = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
    const int to = from < 0 ? -1 : ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    struct stat source {
    }, target{};
    if (to < 0 || fstat(from, &source) != 0 || fstat(to, &target) != 0) {
        error = "cannot write " + given_ + ": " + reason();
        if (from >= 0) ::close(from);
        if (to >= 0) ::close(to);
        return false;
    }
    struct Closer {
        int a, b;
        ~Closer() {
            ::close(a);
            ::close(b);
        }
    } closer{from, to};
    std::vector<char> buffer(std::size_t(1) << 20);
    const auto newSize = static_cast<std::uint64_t>(source.st_size);
    if (!S_ISREG(target.st_mode)) {
        // A device or a pipe: written as a stream, there being nothing to keep.
        for (std::uint64_t at = 0; at < newSize;) {
            const ssize_t n = pread(from, buffer.data(), buffer.size(), static_cast<off_t>(at));
            if (n < 0 && errno == EINTR) continue;
            bool ok = n > 0;
            for (ssize_t done = 0; ok && done < n;) {
                const ssize_t w = ::write(to, buffer.data() + done, static_cast<std::size_t>(n - done));
                if (w < 0 && errno == EINTR) continue;
                ok = w > 0;
                if (ok) done += w;
            }
            if (!ok) {
                error = "cannot write " + given_ + ": " + reasonOf(n == 0 ? EIO : errno);
                return false;
            }
            at += static_cast<std::uint64_t>(n);
        }
        return true;
    }
#ifdef __linux__
    // Room for the whole new text first: a file system too full for it leaves the target as it was.
    if (newSize > 0 && fallocate(to, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(newSize)) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS) {
        error = "cannot write " + given_ + ": " + reason();
        [[maybe_unused]] const int released = ftruncate(to, target.st_size);  // the blocks past its end
        return false;
    }
#endif
    // The old bytes, aside until the new ones are in.
    const auto oldSize = static_cast<std::uint64_t>(target.st_size);
    fs::path kept;
    int keptSlot = -1;
    int old = -1;
    if (oldSize > 0) {
        std::error_code ec;
        const fs::path spool = fs::temp_directory_path(ec);
        std::FILE* aside =
            ec ? nullptr : createTemp(spool, pathOf(target_).filename(), false, kept, keptSlot);
        const int readable = aside ? ::open(target_.c_str(), O_RDONLY | O_CLOEXEC) : -1;
        bool ok = readable >= 0 && copyOver(readable, fileno(aside), oldSize, buffer);
        const int e = errno;
        if (readable >= 0) ::close(readable);
        if (aside) old = ok ? dup(fileno(aside)) : -1;
        if (aside) std::fclose(aside);
        if (!ok || old < 0) {
            if (aside) {
                fs::remove(kept, ec);
                unregisterTemp(keptSlot);
            }
            error = "cannot write " + given_ + ": no room for its old bytes while it is replaced: " +
                    reasonOf(aside ? e
                             : ec  ? ec.value()
                                   : errno);
            return false;
        }
    }
    bool copied = false, restored = false;
    int e = 0;
    const NativeChar* keptName = nullptr;
    {
        // No ending signal in the middle: the target holds its old bytes or its new ones.
        TempSection section;
        copied = copyOver(from, to, newSize, buffer);
        e = errno;
        if (!copied) restored = oldSize == 0 ? ftruncate(to, 0) == 0 : copyOver(old, to, oldSize, buffer);
        // Old bytes that are now nowhere else stay where they were kept, whatever comes.
        if (!copied && !restored) keptName = takeTemp(keptSlot, section);
    }
    delete[] keptName;
    if (old >= 0) ::close(old);
    if (copied || restored) {
        if (!kept.empty()) {
            std::error_code ec;
            fs::remove(kept, ec);
            unregisterTemp(keptSlot);
        }
        if (!copied) error = "cannot write " + given_ + ": " + reasonOf(e ? e : EIO);
        return copied;
    }
    // The old bytes are only where they were kept: that file stays, and is named.
    error = "cannot write " + given_ + ": " + reasonOf(e ? e : EIO) +
            "; its old bytes could not be put back and are in " + utf8Of(kept);
    return false;
}

#else

namespace {

std::string systemMessage(DWORD e) {
    return std::system_category().message(static_cast<int>(e));
}

// Reads up to size bytes at offset; got 0 at the end of the file.
bool readAt(HANDLE file, char* bytes, DWORD size, std::uint64_t offset, DWORD& got) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    got = 0;
    if (ReadFile(file, bytes, size, &got, &at)) return true;
    return GetLastError() == ERROR_HANDLE_EOF;
}

// Writes the whole of bytes at offset; false with the system's error set.
bool writeAllAt(HANDLE file, const char* bytes, DWORD size, std::uint64_t offset) {
    while (size > 0) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD done = 0;
        if (!WriteFile(file, bytes, size, &done, &at)) return false;
        if (done == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        bytes += done;
        size -= done;
        offset += done;
    }
    return true;
}

bool setEnd(HANDLE file, std::uint64_t size) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    return SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end) != 0;
}

// Copies from's first size bytes over to's from the start and ends to there, flushed; false with
// the system's error set. Only system calls, into a buffer made before.
bool copyOver(HANDLE from, HANDLE to, std::uint64_t size, std::vector<char>& buffer) {
    for (std::uint64_t at = 0; at < size;) {
        const std::uint64_t left = size - at;
        const DWORD want = static_cast<DWORD>(left < buffer.size() ? left : buffer.size());
        DWORD got = 0;
        if (!readAt(from, buffer.data(), want, at, got)) return false;
        if (got == 0) {
            SetLastError(ERROR_HANDLE_EOF);  // shorter than it was
            return false;
        }
        if (!writeAllAt(to, buffer.data(), got, at)) return false;
        at += got;
    }
    return setEnd(to, size) && FlushFileBuffers(to) != 0;
}

struct HandleCloser {
    HANDLE handle;
    ~HandleCloser() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

}  // namespace

// As on POSIX: the target keeps its identity (its other names, its security). Nothing of it is
// touched until room for the whole new text is allocated and its old bytes are kept aside in the
// system's temporary folder; the copy is then done with the console's ending events held off,
// and a copy that fails puts the old bytes back (or says where they are kept).
bool AtomicOutputFile::copyIntoTarget(std::string& error) {
    const fs::path fromPath = pathOf(temp_), toPath = pathOf(target_);
    HandleCloser from{CreateFileW(fromPath.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    HandleCloser to{from.handle == INVALID_HANDLE_VALUE
                        ? INVALID_HANDLE_VALUE
                        : CreateFileW(toPath.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr)};
    LARGE_INTEGER sourceSize{};
    if (to.handle == INVALID_HANDLE_VALUE || !GetFileSizeEx(from.handle, &sourceSize)) {
        error = "cannot write " + given_ + ": " + systemMessage(GetLastError());
        return false;
    }
    const auto newSize = static_cast<std::uint64_t>(sourceSize.QuadPart);
    std::vector<char> buffer(std::size_t(1) << 20);
    if (GetFileType(to.handle) != FILE_TYPE_DISK) {
        // A device or a pipe: written as a stream, there being nothing to keep.
        for (std::uint64_t at = 0; at < newSize;) {
            const std::uint64_t left = newSize - at;
            DWORD got = 0, done = 0;
            const bool ok =
                readAt(from.handle, buffer.data(),
                       static_cast<DWORD>(left < buffer.size() ? left : buffer.size()), at, got) &&
                got > 0 && WriteFile(to.handle, buffer.data(), got, &done, nullptr) && done == got;
            if (!ok) {
                error = "cannot write " + given_ + ": " +
                        systemMessage(got == 0 ? ERROR_HANDLE_EOF : GetLastError());
                return false;
            }
            at += got;
        }
        return true;
    }
    LARGE_INTEGER targetSize{};
    if (!GetFileSizeEx(to.handle, &targetSize)) {
        error = "cannot write " + given_ + ": " + systemMessage(GetLastError());
        return false;
    }
    const auto oldSize = static_cast<std::uint64_t>(targetSize.QuadPart);
    // Room for the whole new text first: a disk too full for it leaves the target as it was.
    if (newSize > oldSize) {
        FILE_ALLOCATION_INFO room{};
        room.AllocationSize.QuadPart = static_cast<LONGLONG>(newSize);
        if (!SetFileInformationByHandle(to.handle, FileAllocationInfo, &room, sizeof room)) {
            const DWORD e = GetLastError();
            if (e == ERROR_DISK_FULL || e == ERROR_HANDLE_DISK_FULL) {
                room.AllocationSize.QuadPart = static_cast<LONGLONG>(oldSize);  // what it had
                SetFileInformationByHandle(to.handle, FileAllocationInfo, &room, sizeof room);
                error = "cannot write " + given_ + ": " + systemMessage(e);
                return false;
            }
            // A file system that allocates no room ahead: the copy finds out, and puts the old bytes back.
        }
    }
    // The old bytes, aside until the new ones are in.
    fs::path kept;
    int keptSlot = -1;
    std::FILE* aside = nullptr;
    if (oldSize > 0) {
        std::error_code ec;
        const fs::path spool = fs::temp_directory_path(ec);
        aside = ec ? nullptr : createTemp(spool, toPath.filename(), false, kept, keptSlot);
        const auto asideHandle =
            aside ? reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(aside))) : INVALID_HANDLE_VALUE;
        const bool ok = aside && copyOver(to.handle, asideHandle, oldSize, buffer);
        const DWORD e = GetLastError();
        if (!ok) {
            if (aside) {
                std::fclose(aside);
                fs::remove(kept, ec);
                unregisterTemp(keptSlot);
            }
            error = "cannot write " + given_ + ": no room for its old bytes while it is replaced: " +
                    (aside ? systemMessage(e)
                     : ec ? ec.message()
                          : std::string(std::strerror(errno)));
            return false;
        }
    }
    const HANDLE old =
        aside ? reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(aside))) : INVALID_HANDLE_VALUE;
    bool copied = false, restored = false;
    DWORD e = 0;
    const NativeChar* keptName = nullptr;
    {
        // No ending event in the middle: the target holds its old bytes or its new ones.
        TempSection section;
        copied = copyOver(from.handle, to.handle, newSize, buffer);
        e = GetLastError();
        if (!copied)
            restored = oldSize == 0 ? setEnd(to.handle, 0) : copyOver(old, to.handle, oldSize, buffer);
        // Old bytes that are now nowhere else stay where they were kept, whatever comes.
        if (!copied && !restored) keptName = takeTemp(keptSlot, section);
    }
    delete[] keptName;
    if (aside) std::fclose(aside);
    if (copied || restored) {
        if (!kept.empty()) {
            std::error_code ec;
            fs::remove(kept, ec);
            unregisterTemp(keptSlot);
        }
        if (!copied) error = "cannot write " + given_ + ": " + systemMessage(e ? e : ERROR_WRITE_FAULT);
        return copied;
    }
    // The old bytes are only where they were kept: that file stays, and is named.
    error = "cannot write " + given_ + ": " + systemMessage(e ? e : ERROR_WRITE_FAULT) +
            "; its old bytes could not be put back and are in " + utf8Of(kept);
    return false;
}

#endif

void AtomicOutputFile::discard() {
    mapped_.reset();  // unmapped before the file goes
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temp_.empty()) {
        // Called from the destructor, also while an exception unwinds: nothing may escape.
        try {
            std::error_code ec;
            fs::remove(pathOf(temp_), ec);
        } catch (...) {
        }
        temp_.clear();
    }
    unregisterTemp(slot_);
    slot_ = -1;
}

}  // namespace gmf
