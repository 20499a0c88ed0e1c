#include "platform/io/fault_guard.h"

#ifndef _WIN32

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace gmf {
namespace {

// The fault handler reads the entries without a lock: a range is set (begin, then end) before
// its pages are touched and cleared only after the last access to them.
struct GuardedRange {
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> writable{false};
    std::atomic<bool> faulted{false};
};
// Each mapped input takes one, each mapped output a few (its windows): enough for a batch of
// large files on many threads.
constexpr int kGuardedRanges = 1024;
GuardedRange guarded[kGuardedRanges];
std::mutex guardedLock;  // for setting and clearing entries
struct sigaction previousAction;
std::uintptr_t pageSize = 4096;

// An access past the end of a guarded file: the rest of the range becomes zero pages, and the
// range is marked. A fault anywhere else is the previous handler's, or the default's.
void onBusError(int signal, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    // Every entry that holds the address is marked: where an old entry still covers pages
    // mapped anew at its address, the new owner learns of the fault too.
    bool mended = false;
    for (GuardedRange& range : guarded) {
        const std::uintptr_t end = range.end.load(std::memory_order_acquire);
        const std::uintptr_t begin = range.begin.load(std::memory_order_acquire);
        if (end == 0 || address < begin || address >= end) continue;
        if (!mended) {
            const std::uintptr_t from = address & ~(pageSize - 1);
            const int protection =
                range.writable.load(std::memory_order_acquire) ? PROT_READ | PROT_WRITE : PROT_READ;
            void* zeros = mmap(reinterpret_cast<void*>(from), end - from, protection,
                               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
            if (zeros == MAP_FAILED) break;
            mended = true;
        }
        range.faulted.store(true, std::memory_order_release);
    }
    if (mended) return;
    if (previousAction.sa_flags & SA_SIGINFO) {
        if (previousAction.sa_sigaction) {
            previousAction.sa_sigaction(signal, info, context);
            return;
        }
    } else if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN) {
        previousAction.sa_handler(signal);
        return;
    }
    // The default action: the fault happens again once the handler returns.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(SIGBUS, &fallback, nullptr);
}

}  // namespace

int guardRange(const char* begin, std::size_t size, bool writable) {
    std::lock_guard lock(guardedLock);
    static const bool installed = [] {
        if (const long page = sysconf(_SC_PAGESIZE); page > 0) pageSize = static_cast<std::uintptr_t>(page);
        struct sigaction action {};
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        return sigaction(SIGBUS, &action, &previousAction) == 0;
    }();
    if (!installed) return -1;
    for (int k = 0; k < kGuardedRanges; ++k) {
        GuardedRange& range = guarded[k];
        if (range.end.load(std::memory_order_relaxed) != 0) continue;
        range.faulted.store(false, std::memory_order_relaxed);
        range.writable.store(writable, std::memory_order_relaxed);
        range.begin.store(reinterpret_cast<std::uintptr_t>(begin), std::memory_order_release);
        range.end.store(reinterpret_cast<std::uintptr_t>(begin) + size, std::memory_order_release);
        return k;
    }
    return -1;
}

bool rangeFaulted(int entry) {
    return entry >= 0 && entry < kGuardedRanges && guarded[entry].faulted.load(std::memory_order_acquire);
}

void releaseRange(int entry) {
    if (entry < 0 || entry >= kGuardedRanges) return;
    std::lock_guard lock(guardedLock);
    guarded[entry].end.store(0, std::memory_order_release);
    guarded[entry].begin.store(0, std::memory_order_release);
}

}  // namespace gmf

#endif
