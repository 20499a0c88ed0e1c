#include "platform/files.h"

#include "common/model_form.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <system_error>

#include "platform/mapped_output.h"
#include "platform/memory.h"
#include "platform/thread_pool.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace gmf {
namespace fs = std::filesystem;
namespace {

using NativeChar = fs::path::value_type;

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
fs::path toPath(const std::string& utf8) {
#ifdef _WIN32
    return fs::path(widePath(utf8).value_or(std::wstring()));
#else
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
#endif
}

std::string toUtf8(const fs::path& path) {
    std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

std::FILE* openFile(const std::string& path, const char* mode) {
#ifdef _WIN32
    std::wstring wmode(mode, mode + std::strlen(mode));
    return _wfopen(toPath(path).c_str(), wmode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

std::string reasonOf(int error) {
    return std::strerror(error);
}

std::string reason() {
    return reasonOf(errno);
}

// The temporary files the signal handler removes: a fixed list of native path strings that a
// handler may walk without taking a lock or allocating.
constexpr int kTempSlots = 256;
std::array<std::atomic<const NativeChar*>, kTempSlots> gTempFiles{};

int registerTemp(const fs::path& path) {
    const auto& native = path.native();
    NativeChar* copy = new NativeChar[native.size() + 1];
    std::copy(native.begin(), native.end(), copy);
    copy[native.size()] = 0;
    for (int i = 0; i < kTempSlots; ++i) {
        const NativeChar* expected = nullptr;
        if (gTempFiles[i].compare_exchange_strong(expected, copy)) return i;
    }
    delete[] copy;  // more open at once than the list holds: this one is not removed on a signal
    return -1;
}

void unregisterTemp(int slot) {
    if (slot < 0) return;
    delete[] gTempFiles[slot].exchange(nullptr);
}

void removeRegisteredTemps() {
    for (auto& slot : gTempFiles) {
        if (const NativeChar* path = slot.load()) {
#ifdef _WIN32
            DeleteFileW(path);
#else
            unlink(path);
#endif
        }
    }
}

#ifdef _WIN32
BOOL WINAPI onConsoleEvent(DWORD) {
    // The files are opened with FILE_SHARE_DELETE: they go when the process closes them.
    removeRegisteredTemps();
    return FALSE;  // the default handler ends the process
}
#else
extern "C" void onSignal(int sig) {
    removeRegisteredTemps();
    // The handler was reset on entry (SA_RESETHAND): the signal, raised again, ends the process
    // with its usual status once this returns.
    raise(sig);
}

// The permission bits of a new file, read once before any thread creates files (umask cannot
// be read without setting it).
mode_t newFileMode() {
    static const mode_t mode = [] {
        mode_t mask = umask(0);
        umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}
#endif

// A name no one can guess, for a temporary file beside name in folder.
fs::path unpredictableName(const fs::path& folder, const fs::path& name) {
    static std::mutex mutex;
    static std::mt19937_64 rng{std::random_device{}() ^ (std::uint64_t(std::random_device{}()) << 32)};
    std::uint64_t bits;
    {
        std::lock_guard lock(mutex);
        bits = rng();
    }
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(bits));
    std::u8string base = name.u8string().substr(0, 160);
    return folder / fs::path(u8"." + base + std::u8string(suffix, suffix + std::strlen(suffix)));
}

// Creates path, which must not exist yet; null with errno set when it cannot.
std::FILE* createExclusive(const fs::path& path, bool textMode) {
#ifdef _WIN32
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                           nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        errno = (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS) ? EEXIST
                : (e == ERROR_ACCESS_DENIED)                          ? EACCES
                : (e == ERROR_PATH_NOT_FOUND)                         ? ENOENT
                                                                      : EIO;
        return nullptr;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), textMode ? _O_TEXT : _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        DeleteFileW(path.c_str());
        return nullptr;
    }
    std::FILE* f = _fdopen(fd, textMode ? "w" : "wb");
    if (!f) {
        _close(fd);
        DeleteFileW(path.c_str());
        return nullptr;
    }
#else
    (void)textMode;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    std::FILE* f = fdopen(fd, "wb");
    if (!f) {
        int e = errno;
        ::close(fd);
        unlink(path.c_str());
        errno = e;
        return nullptr;
    }
#endif
    return f;
}

// Creates a new file exclusively under an unpredictable name in folder, never through a link
// planted there. The name is in the signal handler's list (slot) before the file exists, so that
// no signal finds the file there and its name not yet known. Sets errno and returns null on
// failure.
std::FILE* createTemp(const fs::path& folder, const fs::path& name, bool textMode, fs::path& created,
                      int& slot) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        fs::path path = unpredictableName(folder, name);
        slot = registerTemp(path);
        std::FILE* f = createExclusive(path, textMode);
        if (f) {
            created = path;
            return f;
        }
        int e = errno;
        unregisterTemp(slot);
        slot = -1;
        errno = e;
        if (e != EEXIST) return nullptr;
    }
    errno = EEXIST;
    return nullptr;
}

// The file a path finally names: its symlinks followed, each relative one from its own folder.
fs::path followLinks(fs::path path) {
    for (int depth = 0; depth < 40; ++depth) {
        std::error_code ec;
        if (!fs::is_symlink(path, ec)) break;
        fs::path link = fs::read_symlink(path, ec);
        if (ec) break;
        path = link.is_absolute() ? link : path.parent_path() / link;
    }
    return path;
}

bool syncFile(std::FILE* f) {
#ifdef _WIN32
    return FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)))) != 0;
#else
    // A pipe or a terminal cannot be synced, and needs not be.
    return fsync(fileno(f)) == 0 || errno == EINVAL || errno == EROFS;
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
#endif

}  // namespace

void installSignalHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
#ifdef _WIN32
        SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#else
        newFileMode();
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction old {};
            sigaction(sig, nullptr, &old);
            if (old.sa_handler == SIG_IGN) continue;  // nohup and the like keep theirs
            struct sigaction action {};
            action.sa_handler = onSignal;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESETHAND;
            sigaction(sig, &action, nullptr);
        }
        std::signal(SIGPIPE, SIG_IGN);
#endif
    });
}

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

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    bool same = fs::equivalent(toPath(a), toPath(b), ec);
    return !ec && same;
}

std::optional<std::string> refuseReplacement(const std::string& input, const std::string& output,
                                             std::string_view protectedMagic, std::string_view program,
                                             std::string_view writes, bool force) {
    if (output == "-") return std::nullopt;
    if (input != "-" && sameFile(input, output))
        return "the output " + output + " is the input file itself; give another output file";
    if (force) return std::nullopt;
    std::error_code ec;
    if (!fs::is_regular_file(toPath(output), ec)) return std::nullopt;
    std::FILE* f = openFile(output, "rb");
    if (!f) return std::nullopt;  // the output's own checks say why it cannot be written
    char head[256];
    std::size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    std::string_view start(head, n);
    // belmire's header word may stand after white space.
    while (!start.empty() &&
           (start.front() == ' ' || start.front() == '\t' || start.front() == '\r' || start.front() == '\n'))
        start.remove_prefix(1);
    if (start.substr(0, protectedMagic.size()) != protectedMagic) return std::nullopt;
    std::string kind = protectedMagic == "GMI" ? "binary" : "ASCII";
    return output + " is " + (kind == "ASCII" ? "an " : "a ") + kind + " GMF model file (it begins with \"" +
           std::string(protectedMagic) + "\"), which " + std::string(program) + " would replace with " +
           std::string(writes) + "; give another output file, or --force to replace it";
}

AtomicOutputFile::~AtomicOutputFile() {
    discard();
}

bool AtomicOutputFile::open(const std::string& target, bool textMode, std::string& error) {
    installSignalHandlers();
    discard();
    given_ = target;
    if (std::optional<std::string> why = invalidPath(target)) {
        error = "cannot create " + target + ": " + *why;
        return false;
    }
    failed_ = false;
    writeErrno_ = 0;
    inPlace_ = false;
    fs::path final = followLinks(toPath(target));
    target_ = toUtf8(final);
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
            error = "cannot create " + target + ": the folder " + toUtf8(folder) + " does not exist";
            return false;
        }
        if (!fs::is_directory(folderStatus)) {
            error = "cannot create " + target + ": " + toUtf8(folder) + " is not a folder";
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
    if (targetExists_ && (!fs::is_regular_file(status) || fs::hard_link_count(final, ec) > 1))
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
    if (inPlace_) {
        fs::path spool = fs::temp_directory_path(ec);
        if (!ec) file_ = createTemp(spool, final.filename(), textMode, created, slot_);
        if (!file_) {
            error = "cannot write " + target + ": no temporary file for the output: " + reason();
            return false;
        }
    }
    temp_ = toUtf8(created);
#ifndef _WIN32
    if (!inPlace_) copyOwnership(fileno(file_), targetExists_, targetStat);
#endif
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

bool AtomicOutputFile::writeInParallel(std::uint64_t expected) {
    if (!file_ || failed_ || position_ != 0 || mapped_) return mapped_ != nullptr;
    // The cheap questions first: a small output asks nothing of the system.
    if (expected < MappedOutput::kLeastBytes) return false;
#ifdef _WIN32
    return false;
#else
    if (workerCount() < MappedOutput::kThreadsToGain) return false;
    try {
        auto mapped = std::make_unique<MappedOutput>();
        if (!mapped->attach(fileno(file_))) return false;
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
    fs::path temp = toPath(temp_), target = toPath(target_);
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

bool AtomicOutputFile::copyIntoTarget(std::string& error) {
    std::FILE* from = openFile(temp_, "rb");
    std::FILE* to = from ? openFile(target_, "wb") : nullptr;
    if (!to) {
        error = "cannot write " + given_ + ": " + reason();
        if (from) std::fclose(from);
        return false;
    }
    char buffer[1 << 16];
    std::size_t n;
    bool ok = true;
    while (ok && (n = std::fread(buffer, 1, sizeof buffer, from)) > 0)
        ok = std::fwrite(buffer, 1, n, to) == n;
    ok = ok && !std::ferror(from) && std::fflush(to) == 0 && syncFile(to);
    int e = errno;
    ok = std::fclose(to) == 0 && ok;
    std::fclose(from);
    if (!ok) {
        error = "cannot write " + given_ + ": " + reasonOf(e ? e : EIO);
        return false;
    }
    return true;
}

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
            fs::remove(toPath(temp_), ec);
        } catch (...) {
        }
        temp_.clear();
    }
    unregisterTemp(slot_);
    slot_ = -1;
}

}  // namespace gmf
