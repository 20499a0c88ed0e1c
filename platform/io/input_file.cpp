#include "platform/io/input_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

#include "platform/io/fault_guard.h"
#include "platform/io/input_budget.h"
#include "platform/io/utf8_path.h"
#include "platform/threads/thread_pool.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace gmf {
namespace {

std::string reason(int error) {
    return std::strerror(error);
}

// An input larger than the memory to be had is refused from its size, before it is mapped or
// read: the conversion could not hold it with its output.
bool refuseTooLarge(const std::string& path, std::uint64_t size, std::string& error) {
    if (std::optional<std::string> tooLarge = inputTooLarge(size)) {
        error = "cannot read " + path + ": " + *tooLarge;
        return false;
    }
    return true;
}

#ifndef _WIN32

std::int64_t nanoseconds(const struct timespec& t) {
    return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// What is read of an input that does not begin with the magic.
constexpr std::size_t kGlimpse = 4096;

// Reads what is left of fd into data, as far as the memory the process can have; stops after
// the first magic.size() bytes when they are not magic. Says why in error on failure.
bool readAll(int fd, std::string& data, std::size_t expected, std::string_view magic, std::string& error) {
    const std::uint64_t bound = memoryToBeHad();
    data.clear();
    const std::size_t chunk = 1 << 16;
    try {
        data.reserve(expected);
        for (;;) {
            // Not the form read: a glimpse of the rest is enough for the caller to say what it is.
            const bool other =
                !magic.empty() && data.size() >= magic.size() && data.compare(0, magic.size(), magic) != 0;
            if (other && data.size() >= kGlimpse) return true;
            if (data.size() > bound) {
                error = "the input is more than " + describeBytes(bound) +
                        ", the most memory this process can have: too little to convert it";
                data = std::string();
                return false;
            }
            if (data.capacity() - data.size() < chunk) {
                const std::uint64_t wanted =
                    std::min<std::uint64_t>(data.capacity() * 2 + chunk, bound + chunk);
                data.reserve(static_cast<std::size_t>(std::max<std::uint64_t>(wanted, data.size() + chunk)));
            }
            const std::size_t at = data.size();
            // Until the magic is checked, no byte beyond it.
            const std::size_t room = data.size() < magic.size() ? magic.size() - data.size()
                                     : other                    ? kGlimpse - data.size()
                                                                : data.capacity() - at;
            data.resize(at + room);
            const ssize_t n = ::read(fd, data.data() + at, room);
            if (n < 0) {
                data.resize(at);
                if (errno == EINTR) continue;
                error = reason(errno);
                return false;
            }
            data.resize(at + static_cast<std::size_t>(n));
            if (n == 0) return true;
        }
    } catch (const std::bad_alloc&) {
        const std::size_t read = data.size();
        data = std::string();
        error = "the input is more than " + describeBytes(read) +
                ", and this process can have no more memory for it";
        return false;
    }
}

// A file read by threads is shared out among them from this size on.
constexpr std::size_t kSharedBytes = std::size_t(32) << 20;
// The pieces of a mapping dropped by one task.
constexpr std::size_t kDroppedPiece = std::size_t(16) << 20;

// The pages of a large mapping released by the group's tasks side by side, a piece each, before
// it is unmapped: munmap alone releases every page on the one thread that closes the file.
void dropPagesSideBySide(const char* at, std::size_t size, TaskGroup& group) {
    const std::size_t pieces = (size + kDroppedPiece - 1) / kDroppedPiece;
    try {
        for (std::size_t k = 0; k < pieces; ++k)
            group.run([=] {
                const std::size_t from = k * kDroppedPiece;
                madvise(const_cast<char*>(at) + from, std::min(kDroppedPiece, size - from), MADV_DONTNEED);
            });
    } catch (...) {
        // No task to be had: munmap releases what is left.
    }
}

#endif

}  // namespace

InputFile::~InputFile() {
    close();
}

void InputFile::close() {
#ifndef _WIN32
    if (mapped_) {
        if (slot_ >= 0) releaseRange(slot_);
        if (dropSideBySide_ && !dropping_) doneReading();
        dropping_.reset();  // waits for the pages dropped
        munmap(const_cast<char*>(mapped_), size_);
    }
    if (fd_ >= 0) ::close(fd_);
#endif
    mapped_ = nullptr;
    slot_ = -1;
    fd_ = -1;
    size_ = 0;
    copy_.clear();
    checkable_ = false;
    dropSideBySide_ = false;
}

void InputFile::doneReading() {
#ifndef _WIN32
    if (!dropSideBySide_ || dropping_ || !mapped_) return;
    try {
        dropping_ = std::make_unique<TaskGroup>();
    } catch (...) {
        return;  // munmap releases them
    }
    dropPagesSideBySide(mapped_, size_, *dropping_);
#endif
}

#ifndef _WIN32

bool InputFile::open(const std::string& path, std::string& error, std::string_view magic) {
    close();
    path_ = path;
    std::string why;
    if (path == "-") {
        if (!readAll(STDIN_FILENO, copy_, 0, magic, why)) {
            error = "cannot read standard input: " + why;
            return false;
        }
        return true;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + path + ": " + reason(errno);
        return false;
    }
    fd_ = fd;
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        error = "cannot open " + path + ": " + reason(errno);
        close();
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        error = "cannot read " + path + ": " + reason(EISDIR);
        close();
        return false;
    }
    if (S_ISREG(st.st_mode)) {
        if (!refuseTooLarge(path, static_cast<std::uint64_t>(st.st_size), error)) {
            close();
            return false;
        }
        checkable_ = true;
        openedSize_ = static_cast<std::uint64_t>(st.st_size);
        openedMtime_ = nanoseconds(st.st_mtim);
    }
    if (S_ISREG(st.st_mode) && st.st_size > 0) {
        const auto size = static_cast<std::size_t>(st.st_size);
        int flags = MAP_PRIVATE;
        // Shared out among the readers: the count of threads is asked only of a large file.
        const bool shared = byThreads_ && size >= kSharedBytes && workerCount() > 1;
#ifdef MAP_POPULATE
        // Every page mapped at once, not one fault each; not for a file beyond half the memory
        // (a sparse one, say), whose pages would crowd out everything else.
        const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
        if (!pagesOnUse_ && !shared && pages > 0 && page > 0 &&
            size <= static_cast<std::size_t>(pages) * static_cast<std::size_t>(page) / 2)
            flags |= MAP_POPULATE;
#endif
        void* p = mmap(nullptr, size, PROT_READ, flags, fd, 0);
        if (p != MAP_FAILED) {
            const int slot = guardRange(static_cast<const char*>(p), size, false);
            if (slot >= 0) {
                mapped_ = static_cast<const char*>(p);
                size_ = size;
                slot_ = slot;
                dropSideBySide_ = shared;
                return true;
            }
            munmap(p, size);  // no guard to be had: read it
        }
    }
    // A pipe, a device, a file the system reports empty (as /proc's are), or no mapping.
    if (!readAll(fd, copy_, checkable_ ? static_cast<std::size_t>(openedSize_) : 0, magic, why)) {
        error = "cannot read " + path + ": " + why;
        close();
        return false;
    }
    return true;
}

std::optional<std::string> InputFile::changedWhileRead() const {
    if (rangeFaulted(slot_)) return path_ + " was cut short while it was read";
    if (!checkable_ || fd_ < 0) return std::nullopt;
    struct stat st {};
    // Not the change time: a change of owner or mode alone leaves the bytes as they were.
    if (fstat(fd_, &st) != 0 || static_cast<std::uint64_t>(st.st_size) != openedSize_ ||
        nanoseconds(st.st_mtim) != openedMtime_)
        return path_ + " changed while it was read";
    return std::nullopt;
}

#else

// Read, not mapped: a mapped view of a file shortened meanwhile faults in a way only structured
// exception handling could catch.
bool InputFile::open(const std::string& path, std::string& error, std::string_view) {
    close();
    path_ = path;
    std::FILE* f = nullptr;
    if (path == "-") {
        _setmode(_fileno(stdin), _O_BINARY);
        f = stdin;
    } else {
        if (std::optional<std::string> why = invalidPath(path)) {
            error = "cannot open " + path + ": " + *why;
            return false;
        }
        f = _wfopen(pathOf(path).c_str(), L"rb");
        if (!f) {
            error = "cannot open " + path + ": " + reason(errno);
            return false;
        }
        std::error_code ec;
        const auto size = std::filesystem::file_size(pathOf(path), ec);
        const auto time = std::filesystem::last_write_time(pathOf(path), ec);
        if (!ec && !refuseTooLarge(path, size, error)) {
            std::fclose(f);
            return false;
        }
        if (!ec) {
            checkable_ = true;
            openedSize_ = size;
            openedMtime_ = time.time_since_epoch().count();
            copy_.reserve(static_cast<std::size_t>(size));
        }
    }
    // A stream, as far as the memory the process can have.
    const std::uint64_t bound = checkable_ ? std::uint64_t(-1) : memoryToBeHad();
    char buffer[1 << 16];
    std::size_t n;
    while (copy_.size() <= bound && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        copy_.append(buffer, n);
    const bool ok = !std::ferror(f);
    const int why = errno;
    if (f != stdin) std::fclose(f);
    if (copy_.size() > bound) {
        error = "cannot read " + path + ": the input is more than " + describeBytes(bound) +
                ", the most memory this process can have: too little to convert it";
        copy_ = std::string();
        return false;
    }
    if (!ok) {
        error = "cannot read " + path + ": " + reason(why);
        copy_.clear();
        return false;
    }
    return true;
}

std::optional<std::string> InputFile::changedWhileRead() const {
    if (!checkable_) return std::nullopt;
    std::error_code ec;
    const auto size = std::filesystem::file_size(pathOf(path_), ec);
    const auto time = std::filesystem::last_write_time(pathOf(path_), ec);
    if (ec || size != openedSize_ || copy_.size() != openedSize_ ||
        time.time_since_epoch().count() != openedMtime_)
        return path_ + " changed while it was read";
    return std::nullopt;
}

#endif

bool readWholeFile(const std::string& path, std::string& data, std::string& error) {
    if (std::optional<std::string> why = invalidPath(path)) {
        error = "cannot open " + path + ": " + *why;
        return false;
    }
    std::FILE* f = openUtf8(path, "rb");
    if (!f) {
        error = "cannot open " + path + ": " + reason(errno);
        return false;
    }
    data.clear();
    std::error_code ec;
    auto size = std::filesystem::file_size(pathOf(path), ec);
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
    if (!ok) error = "cannot read " + path + ": " + reason(errno);
    std::fclose(f);
    return ok;
}

}  // namespace gmf
