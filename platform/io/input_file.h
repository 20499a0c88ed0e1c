// A whole input file in memory without a copy where the system allows: a regular file is mapped
// read-only, anything else (a pipe, a terminal, "-" for standard input, a system without
// mapping) is read.
//
// A mapped file that another program shortens while we read it would end the process with a bus
// error. Here a read past the file's new end, on any thread, finds zeros instead and marks the
// input; changedWhileRead() then says so, as it does for a file whose size or modification time
// changed since it was opened. A conversion asks it before it keeps its output, and fails with
// that message whatever it made of the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/threads/thread_pool.h"

namespace gmf {

// Reads the whole file in one go. On failure returns false and says why in error.
bool readWholeFile(const std::string& path, std::string& data, std::string& error);

class InputFile {
public:
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // "-" is standard input. On failure returns false and says why in error, naming the path.
    // An input that is read (a pipe, a device) is read as far as the memory the process can
    // have; with a magic, it is read no further than its first bytes when they are not the
    // magic, so that data() shows what they are.
    bool open(const std::string& path, std::string& error, std::string_view magic = {});
    // A regular file mapped without faulting all its pages in at once: for a reader that looks
    // at a few of them (belmire's read-back of its output walks the chunk heads alone).
    void mapPagesOnUse() { pagesOnUse_ = true; }
    // A file whose bytes the pool's threads read side by side (a text whose long lists are read in
    // parts). When it is large and the run has threads, its pages are faulted in by the readers as
    // they reach them, many at once, not all beforehand by the one thread that opens it; and the
    // pool's threads drop them side by side when it is closed. Before open().
    void readByThreads() { byThreads_ = true; }
    // The bytes are read (what is left is the output's end): the pages of a file read by threads
    // are dropped by the pool's threads from now on, beside the caller's own work, rather than at
    // close(), which waits for them. data() stays whole: a page read again is mapped again.
    void doneReading();
    std::string_view data() const {
        return mapped_ ? std::string_view(mapped_, size_) : std::string_view(copy_);
    }
    bool mapped() const { return mapped_ != nullptr; }

    // Why the bytes read may not be the file's: it was cut short or changed while it was read;
    // nothing when it stayed as it was.
    std::optional<std::string> changedWhileRead() const;

private:
    void close();

    std::string path_;
    const char* mapped_ = nullptr;
    std::size_t size_ = 0;
    int slot_ = -1;  // the mapping's entry among the guarded ranges
    std::string copy_;
    // What the file was when opened, for the check at the end.
    int fd_ = -1;
    std::uint64_t openedSize_ = 0;
    std::int64_t openedMtime_ = 0;
    bool checkable_ = false;
    bool pagesOnUse_ = false;
    bool byThreads_ = false;
    bool dropSideBySide_ = false;          // byThreads_, for a mapping large enough to share out
    std::unique_ptr<TaskGroup> dropping_;  // doneReading()'s tasks
};

}  // namespace gmf
