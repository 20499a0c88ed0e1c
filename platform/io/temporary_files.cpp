#include "platform/io/temporary_files.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <random>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include "common/windows_headers.h"
#else
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#endif
#ifdef __linux__
#include <sys/random.h>
#endif

namespace gmf {
namespace fs = std::filesystem;
namespace {

using NativeChar = fs::path::value_type;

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

}  // namespace

TempSection::TempSection() {
#ifndef _WIN32
    const sigset_t set = endingSignals();
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
#endif
    gInSections.fetch_add(1);
    ending_ = gEnding.load() != 0;
}

TempSection::~TempSection() {
    gInSections.fetch_sub(1);
#ifndef _WIN32
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);  // a signal held off comes now
#endif
}

namespace {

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

}  // namespace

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

namespace {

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
#endif

}  // namespace

#ifndef _WIN32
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

namespace {

// 64 bits from the system's random source. On Linux one getrandom call: each std::random_device
// first asks the processor whether it has RDRAND, and under a hypervisor that CPUID instruction
// traps, about 10 microseconds each, a few percent of a small file's whole run.
std::uint64_t randomSeed() {
#ifdef __linux__
    std::uint64_t seed = 0;
    if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof seed)) return seed;
#endif
    std::random_device device;
    return device() ^ (std::uint64_t(device()) << 32);
}

// A name no one can guess, for a temporary file beside name in folder.
fs::path unpredictableName(const fs::path& folder, const fs::path& name) {
    static std::mutex mutex;
    static std::mt19937_64 rng{randomSeed()};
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

}  // namespace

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

}  // namespace gmf
