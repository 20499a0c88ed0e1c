#include "platform/files.h"

#include "common/model_form.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>
#include <random>
#include <system_error>
#include <vector>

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
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif

#include <ctime>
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

// The signal that ends the run, once one has come (0 before). From then on no temporary file
// is made and none is taken out of the list.
std::atomic<int> gEnding{0};
// Threads inside a TempSection: the signal's clean-up waits for them.
std::atomic<int> gInSections{0};

#ifndef _WIN32
// The signals that end a process by default and come from outside it (not a fault of its own
// code): each removes the temporary files first. SIGPIPE is ignored and SIGXFSZ too (a write
// past a limit of file size then fails with EFBIG, a failed write like any other).
constexpr int kEndingSignals[] = {
    SIGINT,    SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

sigset_t endingSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kEndingSignals) sigaddset(&set, sig);
    return set;
}
#endif

// A stretch in which this thread makes or removes a temporary file, or writes into a target in
// place: the ending signals are held off the thread, and a clean-up that one of them starts on
// another thread waits for the stretch to end, so that it neither misses a file being made nor
// reads a name being freed, nor leaves a target half written. ending(): a signal has come, and
// nothing is to be done.
class TempSection {
public:
    TempSection() {
#ifndef _WIN32
        const sigset_t set = endingSignals();
        pthread_sigmask(SIG_BLOCK, &set, &previous_);
#endif
        gInSections.fetch_add(1);
        ending_ = gEnding.load() != 0;
    }
    ~TempSection() {
        gInSections.fetch_sub(1);
#ifndef _WIN32
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);  // a signal held off comes now
#endif
    }
    TempSection(const TempSection&) = delete;
    TempSection& operator=(const TempSection&) = delete;
    bool ending() const {
        return ending_;
    }

private:
    bool ending_ = false;
#ifndef _WIN32
    sigset_t previous_;
#endif
};

// A copy of a native path that the list can hold; null when none can be made.
NativeChar* nativeCopy(const fs::path& path) {
    const auto& native = path.native();
    NativeChar* copy = new (std::nothrow) NativeChar[native.size() + 1];
    if (!copy) return nullptr;
    std::copy(native.begin(), native.end(), copy);
    copy[native.size()] = 0;
    return copy;
}

// Within a TempSection: the slot that now holds copy, or -1 when the list is full (more open at
// once than it holds: this one is not removed on a signal; the caller frees copy).
int registerTemp(NativeChar* copy) {
    for (int i = 0; copy && i < kTempSlots; ++i) {
        const NativeChar* expected = nullptr;
        if (gTempFiles[i].compare_exchange_strong(expected, copy)) return i;
    }
    return -1;
}

// Within a TempSection: takes the slot's name out of the list, to be freed after the section;
// null after a signal, when the clean-up may be reading it (it stays, the process ending).
const NativeChar* takeTemp(int slot, const TempSection& section) {
    if (slot < 0 || section.ending()) return nullptr;
    return gTempFiles[slot].exchange(nullptr);
}

void unregisterTemp(int slot) {
    if (slot < 0) return;
    const NativeChar* gone = nullptr;
    {
        TempSection section;
        gone = takeTemp(slot, section);
    }
    delete[] gone;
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

// Waits, up to ten minutes, for the threads in a TempSection to leave it.
void awaitSections() {
    for (int i = 0; i < 600000 && gInSections.load() > 0; ++i) {
#ifdef _WIN32
        Sleep(1);
#else
        const struct timespec millisecond { 0, 1000000 };
        nanosleep(&millisecond, nullptr);
#endif
    }
}

#ifdef _WIN32
BOOL WINAPI onConsoleEvent(DWORD) {
    int none = 0;
    if (gEnding.compare_exchange_strong(none, 1)) {
        awaitSections();
        // The files are opened with FILE_SHARE_DELETE: they go when the process closes them.
        removeRegisteredTemps();
    }
    return FALSE;  // the default handler ends the process
}
#else
extern "C" void onSignal(int sig) {
    int none = 0;
    // A second signal, on another thread, leaves the first one's clean-up to end the process.
    // (On this thread every ending signal is held off while the handler runs.)
    if (!gEnding.compare_exchange_strong(none, sig)) return;
    awaitSections();  // no thread of this one is in a section: they hold the signals off
    removeRegisteredTemps();
    // The signal, raised again with its default action, ends the process with its usual status.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(sig, &fallback, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    raise(sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    _exit(128 + sig);  // not reached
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
    // The first 160 bytes of the name (UTF-16 units on Windows), cut where a character ends.
    fs::path::string_type base = name.native();
    std::size_t cut = std::min<std::size_t>(base.size(), 160);
#ifdef _WIN32
    if (cut < base.size() && base[cut - 1] >= 0xD800 && base[cut - 1] <= 0xDBFF) --cut;  // a high surrogate
#else
    while (cut > 0 && cut < base.size() && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
#endif
    base.resize(cut);
    return folder / fs::path(fs::path(".").native() + base + fs::path(suffix).native());
}

#ifdef _WIN32
// Creates path, which must not exist yet; null with errno set when it cannot.
std::FILE* createExclusive(const fs::path& path, bool textMode) {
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
    return f;
}
#else
// The stream over fd, a file just made at path; null with errno set (and the file gone) when
// none can be had.
std::FILE* streamOf(int fd, const fs::path& path) {
    std::FILE* f = fdopen(fd, "wb");
    if (!f) {
        int e = errno;
        ::close(fd);
        unlink(path.c_str());
        errno = e;
    }
    return f;
}
#endif

// Creates a new file exclusively under an unpredictable name in folder, never through a link
// planted there. The name is in the signal handler's list (slot) before the file exists, so that
// no signal finds the file there and its name not yet known; once a signal has come no file is
// made (EINTR). Sets errno and returns null on failure.
std::FILE* createTemp(const fs::path& folder, const fs::path& name, bool textMode, fs::path& created,
                      int& slot) {
#ifndef _WIN32
    (void)textMode;  // no line ends of its own
#endif
    for (int attempt = 0; attempt < 16; ++attempt) {
        fs::path path = unpredictableName(folder, name);
        NativeChar* copy = nativeCopy(path);
        std::FILE* f = nullptr;
        int e = 0;
        bool ending = false;
#ifndef _WIN32
        int fd = -1;
#endif
        {
            TempSection section;
            ending = section.ending();
            if (ending) e = EINTR;
            slot = ending ? -1 : registerTemp(copy);
#ifdef _WIN32
            if (!e) {
                f = createExclusive(path, textMode);
                e = f ? 0 : errno;
            }
#else
            // Nothing but the system call here: a signal's clean-up on another thread may wait
            // for this, and it may have interrupted that thread holding the allocator's lock.
            if (!e) {
                fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
                e = fd < 0 ? errno : 0;
            }
#endif
        }
        if (slot < 0) delete[] copy;
        if (ending) {
            errno = EINTR;  // the run ends: no file is made any more
            return nullptr;
        }
#ifndef _WIN32
        if (fd >= 0) {
            f = streamOf(fd, path);
            e = errno;
        }
#endif
        if (f) {
            created = path;
            return f;
        }
        unregisterTemp(slot);
        slot = -1;
        errno = e;
        if (e != EEXIST) return nullptr;
    }
    errno = EEXIST;
    return nullptr;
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
            return "it is a symbolic link of another user in the shared folder " + toUtf8(parent) +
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

void installSignalHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
#ifdef _WIN32
        SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#else
        newFileMode();
        for (int sig : kEndingSignals) {
            struct sigaction old {};
            sigaction(sig, nullptr, &old);
            // Only the default action is replaced: nohup's SIG_IGN and the handlers of others
            // (a profiler's SIGPROF) are kept.
            if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) continue;
            struct sigaction action {};
            action.sa_handler = onSignal;
            action.sa_mask = endingSignals();  // no second one on this thread meanwhile
            sigaction(sig, &action, nullptr);
        }
        for (int sig : {SIGPIPE, SIGXFSZ}) {
            struct sigaction old {};
            sigaction(sig, nullptr, &old);
            if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL) std::signal(sig, SIG_IGN);
        }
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
    fs::path final = toPath(target);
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
            final = toPath(target);
            systemsName = true;
        }
    }
#endif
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
    if (targetExists_ && (systemsName || !fs::is_regular_file(status) || fs::hard_link_count(final, ec) > 1))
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
    temp_ = toUtf8(created);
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
            ec ? nullptr : createTemp(spool, toPath(target_).filename(), false, kept, keptSlot);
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
            "; its old bytes could not be put back and are in " + toUtf8(kept);
    return false;
}

#else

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
            fs::remove(toPath(temp_), ec);
        } catch (...) {
        }
        temp_.clear();
    }
    unregisterTemp(slot_);
    slot_ = -1;
}

}  // namespace gmf
