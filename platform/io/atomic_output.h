// Atomic output. An output file is written beside its target under a
// temporary name and renamed over the target only when the conversion succeeded, so after
// any failure the target is as it was before the run.
//
// Replacing keeps what the user set on the target: its permission bits (and owner and group
// where the process may set them), and the link it is reached through (a symlink is followed
// and its final target replaced in its own folder). A target the user may not write is refused
// before anything is converted. A target with several hard links, in a folder where no
// temporary file can be made, with extended attributes the new file cannot take, or a name the
// system resolves itself (/dev/stdout) is written in place once the output is complete (the
// output waits in a temporary file of the system's temporary folder meanwhile): only once the
// new bytes are sure to fit, with the old ones kept aside until the new are in, and put back if
// the copy fails; no signal comes in the middle. Every error names the path the caller gave.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/io/mapped_output.h"

namespace gmf {

class AtomicOutputFile {
public:
    AtomicOutputFile() = default;
    AtomicOutputFile(const AtomicOutputFile&) = delete;
    AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;
    ~AtomicOutputFile();  // discards the temporary file unless committed

    // Checks the target (a folder, a missing parent folder, no permission to write it, a loop of
    // links) and creates the temporary file. textMode: line feeds become the platform's text
    // line end (CR LF on Windows). follow false: a symlink at target is refused (a batch's
    // own output names), where the user's own argument is followed.
    bool open(const std::string& target, bool textMode, std::string& error, bool follow = true);
    bool write(std::string_view bytes);
    // Writes bytes at offset (a file opened without textMode), the end of the file moving past
    // them when they reach beyond it.
    bool writeAt(std::uint64_t offset, std::string_view bytes);
    // From now on writeAt() may be called on several threads at once and in any order, where
    // that is faster than one stream of writes: an output of some expected bytes or more (less
    // gains nothing), on a memory file system, with enough of the run's threads
    // (platform/io/mapped_output.h; whole: an output copied in from memory, with no work beside
    // its writes, which gains from kThreadsToGainWhole threads and drops its pages from the
    // resident memory as they are copied). false where it is not done; the file is then written
    // in order as before. Only before anything is written.
    bool writeInParallel(std::uint64_t expected, unsigned threads, bool whole = false);
    // Makes room in a file on a memory file system for its first size bytes ahead of their
    // writes, the last ones first, a piece at a time until stop is set: the writes then copy into
    // pages already there rather than allocating each page as they go. The file may then be longer
    // than what is written, until resize(). Safe on another thread beside the writes (it asks the
    // system alone, which orders the two). false where nothing is done: another file system, less
    // than twice the room free, a limit of file size (MappedOutput::roomToBeMade), or a system
    // without the call.
    bool reserve(std::uint64_t size, const std::atomic<bool>& stop);
    // Cuts the file to size bytes (fewer than written).
    bool resize(std::uint64_t size);
    // A write failed (commit() says why).
    bool failed() const;
    // The temporary file with every write so far in it (the writes flushed), for the caller to read
    // back before committing; empty when that cannot be done (a failed write, no file).
    std::string writtenPath();
    // "cannot write TARGET: REASON" for the failed write; empty when none failed.
    std::string writeFailure() const;
    // Flushes the data to disk, closes, and puts it in place of the target.
    bool commit(std::string& error);
    void discard();

private:
    bool replaceTarget(std::string& error);
    bool copyIntoTarget(std::string& error);

    std::FILE* file_ = nullptr;
    std::unique_ptr<MappedOutput> mapped_;  // writeInParallel()
    std::string given_;                     // the path the caller gave, for messages
    std::string target_;                    // the file finally replaced: given_ with its symlinks followed
    std::string temp_;
    int slot_ = -1;         // the temporary file's place in the signal handler's list
    bool inPlace_ = false;  // write into target_ at the end rather than rename over it
    bool followLinks_ = true;
    bool targetExists_ = false;
    bool failed_ = false;
    int writeErrno_ = 0;
    std::uint64_t position_ = 0;  // where the next write() goes
};

}  // namespace gmf
