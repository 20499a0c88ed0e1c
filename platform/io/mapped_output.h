// An output file filled through shared mappings of it, from many threads at once and in any
// order. On a memory file system (tmpfs) one stream of write() calls is the slowest part of a
// large conversion: every page is allocated and copied on the one writing thread. Mapped, each
// thread's copy allocates its own pages, and the copies of many blocks go on side by side. On
// a disk file system mapped writes are slower than write(), so attach() takes only files on
// memory file systems.
//
// The file grows by windows as writes reach them, each twice the one before (the first kWindow
// bytes, so that a few windows cover any output and its guards stay few), and is cut to the end of
// the last byte written by finish(). A window is unmapped as soon as all its bytes are written,
// so that the output's pages count in the process's resident memory only while their window is
// being filled; a write into a window already unmapped (a patch) goes to the file with pwrite(). A page the
// system cannot give (the file system full) would be a bus error: the windows are guarded
// (platform/io/fault_guard.h), and such a write fails the output instead. A window that cannot be mapped or
// guarded (every guarded range in use) is written with pwrite() at its offsets.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

namespace gmf {

class MappedOutput {
public:
    static constexpr std::uint64_t kWindow = std::uint64_t(64) << 20;
    // A page filled through a mapping costs some twice the processor time of one written by
    // write() (a page fault each): with fewer threads of work than this, one stream of writes
    // beside the work that makes the blocks is the faster.
    static constexpr unsigned kThreadsToGain = 6;
    // An output made whole before it is written has no work beside its one stream of writes:
    // three threads copying it in already beat that stream (two only match it).
    static constexpr unsigned kThreadsToGainWhole = 3;
    // An output of fewer bytes is a few blocks: one stream of writes keeps up with them.
    static constexpr std::uint64_t kLeastBytes = std::uint64_t(8) << 20;

    // firstWindow: a multiple of the page size (smaller ones for tests).
    explicit MappedOutput(std::uint64_t firstWindow = kWindow) : firstWindow_(firstWindow) {}
    MappedOutput(const MappedOutput&) = delete;
    MappedOutput& operator=(const MappedOutput&) = delete;
    ~MappedOutput();  // unmaps; the file keeps what it has

    // Whether fd's file is on a memory file system (tmpfs), whose pages a write allocates.
    static bool onMemoryFileSystem(int fd);
    // Whether room for bytes may be made in fd's file ahead of its writes: on a memory file
    // system with twice that free (so that room made past what the output ends with takes no
    // space its writes need), under no limit of file size (growing the file past one would end
    // the process).
    static bool roomToBeMade(int fd, std::uint64_t bytes);

    // Takes fd (empty, opened for reading and writing) when it is on a memory file system and
    // mapped writes are to be had (no limit of file size or address space is set); else false,
    // and the caller writes as it would have.
    bool attach(int fd);

    // Copies bytes to offset. Safe on several threads at once. false when the output failed
    // (why: error()).
    bool writeAt(std::uint64_t offset, std::string_view bytes);
    // From now on each copy's whole pages leave the process's resident memory once copied (they
    // stay in the file): an output copied in whole from memory is not counted twice while its
    // window is filled. Before the first write.
    void dropCopiedPages() { dropCopied_ = true; }
    // The file from now on ends at size (fewer bytes than written); later writes may pass it.
    void cut(std::uint64_t size);
    // Unmaps every window and sizes the file to the end of what was written. false when a
    // write failed or the file could not be sized; error() says why. The fd stays open.
    bool finish();
    // The system's error number of the failure.
    int error() const { return error_.load(std::memory_order_acquire); }

private:
    struct Window {
        char* at = nullptr;        // not mapped yet
        int guard = -1;            // its entry among the guarded ranges
        bool direct = false;       // not mapped: written with pwrite() at its offsets
        std::size_t users = 0;     // copies into the mapping under way
        std::uint64_t filled = 0;  // bytes copied in
    };
    // Window index, mapped on first use (or direct); neither at nor direct on failure. A mapped
    // one is counted in use until written() is called for it.
    Window window(std::uint64_t index);
    // The end of a copy of bytes into mapped window index; a window filled is unmapped.
    void written(std::uint64_t index, std::uint64_t bytes);
    bool writeDirect(std::uint64_t offset, std::string_view bytes);
    std::uint64_t windowStart(std::uint64_t index) const;  // its offset in the file
    std::uint64_t windowSize(std::uint64_t index) const { return firstWindow_ << index; }
    std::uint64_t windowOf(std::uint64_t offset) const;  // the window that holds offset
    void unmapAll();

    std::uint64_t firstWindow_;
    int fd_ = -1;
    std::mutex mutex_;
    // Up to the last one mapped; the file is sized to that one's end.
    std::vector<Window> windows_;
    std::uint64_t end_ = 0;  // one past the last byte written
    bool dropCopied_ = false;
    std::atomic<int> error_{0};
};

}  // namespace gmf
