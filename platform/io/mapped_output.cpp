#include "platform/io/mapped_output.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "platform/io/fault_guard.h"
#endif

namespace gmf {

MappedOutput::~MappedOutput() {
    unmapAll();
}

#if defined(__linux__)

namespace {
constexpr long kTmpfsMagic = 0x01021994;
}

std::uint64_t MappedOutput::windowStart(std::uint64_t index) const {
    return firstWindow_ * ((std::uint64_t(1) << index) - 1);
}

std::uint64_t MappedOutput::windowOf(std::uint64_t offset) const {
    return static_cast<std::uint64_t>(std::bit_width(offset / firstWindow_ + 1)) - 1;
}

bool MappedOutput::onMemoryFileSystem(int fd) {
    struct statfs fs {};
    return fstatfs(fd, &fs) == 0 && static_cast<long>(fs.f_type) == kTmpfsMagic;
}

bool MappedOutput::roomToBeMade(int fd, std::uint64_t bytes) {
    struct statfs fs {};
    if (fstatfs(fd, &fs) != 0 || static_cast<long>(fs.f_type) != kTmpfsMagic) return false;
    struct rlimit limit {};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY) return false;
    return static_cast<std::uint64_t>(fs.f_bavail) * static_cast<std::uint64_t>(fs.f_bsize) / 2 >= bytes;
}

bool MappedOutput::attach(int fd) {
    if (!onMemoryFileSystem(fd)) return false;
    // A window is sized and mapped past what the output needs: under a limit of file size or
    // of address space that could fail (or end the process, for the file size) where writing
    // in order would not. Such a process writes in order.
    for (const int resource : {RLIMIT_FSIZE, RLIMIT_AS}) {
        struct rlimit limit {};
        if (getrlimit(resource, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY) return false;
    }
    fd_ = fd;
    return true;
}

MappedOutput::Window MappedOutput::window(std::uint64_t index) {
    std::lock_guard lock(mutex_);
    if (error_ != 0) return {};
    if (index < windows_.size() && (windows_[index].at || windows_[index].direct)) {
        if (windows_[index].at) ++windows_[index].users;
        return windows_[index];
    }
    const std::uint64_t start = windowStart(index), size = windowSize(index);
    // The file reaches the end of the last window mapped; a window past it is sized first.
    if (index >= windows_.size() && ftruncate(fd_, static_cast<off_t>(start + size)) != 0) {
        error_ = errno;
        return {};
    }
    try {
        if (windows_.size() <= index) windows_.resize(index + 1);
    } catch (...) {
        error_ = ENOMEM;
        return {};
    }
    // A window that cannot be mapped and guarded (the address space or every guarded range in
    // use) is written at its offsets instead, as safely from any thread.
    Window w;
    w.direct = true;
    void* p = mmap(nullptr, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd_,
                   static_cast<off_t>(start));
    if (p != MAP_FAILED) {
        const int guard = guardRange(static_cast<const char*>(p), static_cast<std::size_t>(size), true);
        if (guard >= 0) {
            w.at = static_cast<char*>(p);
            w.guard = guard;
            w.direct = false;
            w.users = 1;
        } else {
            munmap(p, static_cast<std::size_t>(size));
        }
    }
    windows_[index] = w;
    return w;
}

void MappedOutput::written(std::uint64_t index, std::uint64_t bytes) {
    char* at = nullptr;
    int guard = -1;
    {
        std::lock_guard lock(mutex_);
        Window& w = windows_[index];
        --w.users;
        w.filled += bytes;
        // Every byte of the window given (or some twice, after a cut) and no copy into it under
        // way: it is unmapped now rather than at the end, so that the pages written leave the
        // process's resident memory. A later write there (a patch) goes to the file directly.
        if (w.users != 0 || w.filled < windowSize(index)) return;
        if (rangeFaulted(w.guard)) {
            int none = 0;
            error_.compare_exchange_strong(none, ENOSPC);
        }
        at = w.at;
        guard = w.guard;
        w.at = nullptr;
        w.guard = -1;
        w.direct = true;
    }
    // Outside the lock: the other threads' copies go on meanwhile.
    releaseRange(guard);
    munmap(at, static_cast<std::size_t>(windowSize(index)));
}

bool MappedOutput::writeDirect(std::uint64_t offset, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            int none = 0;
            error_.compare_exchange_strong(none, errno);
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

bool MappedOutput::writeAt(std::uint64_t offset, std::string_view bytes) {
    const std::uint64_t last = offset + bytes.size();
    while (!bytes.empty()) {
        const std::uint64_t index = windowOf(offset), within = offset - windowStart(index);
        const Window w = window(index);
        if (!w.at && !w.direct) return false;
        const std::size_t run =
            static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), windowSize(index) - within));
        if (w.direct) {
            if (!writeDirect(offset, bytes.substr(0, run))) return false;
            bytes.remove_prefix(run);
            offset += run;
            continue;
        }
        std::memcpy(w.at + within, bytes.data(), run);
        // A page that could not be had became a zero page of our own: the file lacks these bytes.
        const bool faulted = rangeFaulted(w.guard);
        if (dropCopied_ && !faulted) {
            // The pages wholly inside the copy; a neighbour's copy into a page at its edges (or a
            // later patch) maps that page again from the file.
            static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
            const auto from = reinterpret_cast<std::uintptr_t>(w.at + within);
            const std::uintptr_t first = (from + page - 1) / page * page, end = (from + run) / page * page;
            if (end > first) (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
        }
        written(index, run);
        if (faulted) {
            int none = 0;
            error_.compare_exchange_strong(none, ENOSPC);
            return false;
        }
        bytes.remove_prefix(run);
        offset += run;
    }
    std::lock_guard lock(mutex_);
    if (last > end_) end_ = last;
    return error_ == 0;
}

void MappedOutput::cut(std::uint64_t size) {
    std::lock_guard lock(mutex_);
    end_ = size;
}

void MappedOutput::unmapAll() {
    for (std::size_t k = 0; k < windows_.size(); ++k) {
        if (!windows_[k].at) continue;
        releaseRange(windows_[k].guard);
        munmap(windows_[k].at, static_cast<std::size_t>(windowSize(k)));
    }
    windows_.clear();
}

bool MappedOutput::finish() {
    std::lock_guard lock(mutex_);
    for (const Window& w : windows_)
        if (error_ == 0 && w.at && rangeFaulted(w.guard)) error_ = ENOSPC;
    unmapAll();
    if (error_ == 0 && ftruncate(fd_, static_cast<off_t>(end_)) != 0) error_ = errno;
    return error_ == 0;
}

#else

bool MappedOutput::onMemoryFileSystem(int) {
    return false;
}
bool MappedOutput::roomToBeMade(int, std::uint64_t) {
    return false;
}
bool MappedOutput::attach(int) {
    return false;
}
MappedOutput::Window MappedOutput::window(std::uint64_t) {
    return {};
}
bool MappedOutput::writeAt(std::uint64_t, std::string_view) {
    return false;
}
bool MappedOutput::writeDirect(std::uint64_t, std::string_view) {
    return false;
}
void MappedOutput::written(std::uint64_t, std::uint64_t) {}
void MappedOutput::cut(std::uint64_t) {}
void MappedOutput::unmapAll() {}
bool MappedOutput::finish() {
    return false;
}

#endif

}  // namespace gmf
