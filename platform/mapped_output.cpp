#include "platform/mapped_output.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "platform/fault_guard.h"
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

bool MappedOutput::attach(int fd) {
    struct statfs fs {};
    if (fstatfs(fd, &fs) != 0 || static_cast<long>(fs.f_type) != kTmpfsMagic) return false;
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

char* MappedOutput::window(std::uint64_t index, int& guard) {
    std::lock_guard lock(mutex_);
    if (error_ != 0) return nullptr;
    if (index < windows_.size() && windows_[index]) {
        guard = guards_[index];
        return windows_[index];
    }
    const std::uint64_t start = windowStart(index), size = windowStart(index + 1) - start, end = start + size;
    if (sized_ < end) {
        if (ftruncate(fd_, static_cast<off_t>(end)) != 0) {
            error_ = errno;
            return nullptr;
        }
        sized_ = end;
    }
    void* p = mmap(nullptr, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd_,
                   static_cast<off_t>(start));
    if (p == MAP_FAILED) {
        error_ = errno;
        return nullptr;
    }
    guard = guardRange(static_cast<const char*>(p), static_cast<std::size_t>(size), true);
    if (guard < 0) {
        munmap(p, static_cast<std::size_t>(size));
        error_ = ENOMEM;
        return nullptr;
    }
    try {
        if (windows_.size() <= index) {
            windows_.resize(index + 1, nullptr);
            guards_.resize(index + 1, -1);
        }
    } catch (...) {
        releaseRange(guard);
        munmap(p, static_cast<std::size_t>(size));
        error_ = ENOMEM;
        return nullptr;
    }
    windows_[index] = static_cast<char*>(p);
    guards_[index] = guard;
    return windows_[index];
}

bool MappedOutput::writeAt(std::uint64_t offset, std::string_view bytes) {
    const std::uint64_t last = offset + bytes.size();
    while (!bytes.empty()) {
        const std::uint64_t index = windowOf(offset), within = offset - windowStart(index);
        const std::uint64_t size = windowStart(index + 1) - windowStart(index);
        int guard = -1;
        char* w = window(index, guard);
        if (!w) return false;
        const std::size_t run =
            static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), size - within));
        std::memcpy(w + within, bytes.data(), run);
        // A page that could not be had became a zero page of our own: the file lacks these bytes.
        if (rangeFaulted(guard)) {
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
        if (!windows_[k]) continue;
        munmap(windows_[k], static_cast<std::size_t>(windowStart(k + 1) - windowStart(k)));
        releaseRange(guards_[k]);
    }
    windows_.clear();
    guards_.clear();
}

bool MappedOutput::finish() {
    std::lock_guard lock(mutex_);
    for (int guard : guards_)
        if (error_ == 0 && rangeFaulted(guard)) error_ = ENOSPC;
    unmapAll();
    if (error_ == 0 && ftruncate(fd_, static_cast<off_t>(end_)) != 0) error_ = errno;
    return error_ == 0;
}

#else

bool MappedOutput::attach(int) {
    return false;
}
char* MappedOutput::window(std::uint64_t, int&) {
    return nullptr;
}
bool MappedOutput::writeAt(std::uint64_t, std::string_view) {
    return false;
}
void MappedOutput::cut(std::uint64_t) {}
void MappedOutput::unmapAll() {}
bool MappedOutput::finish() {
    return false;
}

#endif

}  // namespace gmf
