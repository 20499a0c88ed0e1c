// The output of one conversion, from opening to commit: the atomic file beside its target or
// standard output, the writer that writes blocks while the next ones are made (in order, or side
// by side where that is faster), the spare blocks that go round between the writer and the text
// writers, and the end: the writing finished, the input checked for a change while it was read,
// the output read back where the caller asks, and only then put in place.
//
// A conversion gives its bytes as blocks with their offsets (take, patch, cut: a BlockSink), or
// whole (write) when it made them in memory. Nothing it gives reaches the target before commit():
// a file's bytes wait under a temporary name, and standard output's bytes wait in memory when the
// plan holds them (a binary read back before it is written). A text streamed to standard output
// goes out as it is made, as a pipe expects.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/io/atomic_output.h"
#include "platform/io/block_sink.h"
#include "platform/io/input_file.h"
#include "platform/io/pool_writer.h"

namespace gmf {

class ConversionOutput final : public BlockSink {
public:
    // Text: line feeds become the platform's text line end in a file. Binary: standard output is
    // switched to binary where the platform tells the two apart.
    enum class Form { Text, Binary };

    // How the blocks are written; given once, before the first byte.
    struct Plan {
        // The bytes the output is expected to have. A large output on a memory file system, with
        // threads enough, is written side by side in any order; 0: always in order.
        std::uint64_t expected = 0;
        // In order, at most this many blocks wait to be written (0: any number), so that a
        // producer faster than the output holds a few blocks, not the whole output.
        std::size_t waiting = 0;
        // Written blocks of this many bytes come back from spare(), to be filled again; 0: none.
        std::size_t spareCapacity = 0;
        // Standard output's bytes wait in memory until commit(), for a read back.
        bool holdStandardOutput = false;
        // The whole output is in memory and given by write(), with no work beside the writing:
        // side by side pays from fewer threads than for blocks made while others are written, and
        // the pages copied leave the resident memory (the bytes are counted once, in memory).
        bool givenWhole = false;
        // Written in order to a file on a memory file system, with threads to spare: room for
        // about this many bytes (fewer than the output is likely to have) is made in the file by a
        // pool thread while the first blocks are made, so that the blocks held to the end (and
        // written then, after the work) are copied into pages already there; 0: none.
        std::uint64_t reserve = 0;
    };

    // Why commit() did not put the output in place.
    struct Failure {
        bool inputChanged = false;  // the input changed while it was read (why says how)
        std::string why;            // one line: "cannot write PATH: REASON", or the change
    };

    // Called with the whole output as written, before it replaces the target; it may throw, and
    // the target then stays as it was.
    using ReadBack = std::function<void(std::string_view bytes)>;

    ConversionOutput() = default;
    ConversionOutput(const ConversionOutput&) = delete;
    ConversionOutput& operator=(const ConversionOutput&) = delete;
    ~ConversionOutput();  // drops what is still queued; a file not committed is discarded

    // target "-" is standard output; a file is checked and its temporary file made
    // (AtomicOutputFile::open, whose message error receives).
    bool open(const std::string& target, Form form, bool followLinks, std::string& error);
    // The mode decision, once: in order or side by side, how many blocks wait. Without it, the
    // blocks are written in order as they come.
    void plan(const Plan& plan);

    bool toStandardOutput() const { return standard_; }
    // The path given, or "standard output".
    const std::string& name() const { return name_; }

    void take(std::uint64_t offset, Block block, std::size_t size) override;
    void patch(std::uint64_t offset, const char* bytes, std::size_t size) override;
    void cut(std::uint64_t size) override;
    Block spare(std::size_t capacity) override;
    // Bytes after everything written so far: an output made whole in memory, given by no block.
    // Written on the calling thread, or, where the plan writes side by side, by the pool's
    // threads in pieces (the calling thread among them); back once all are written.
    void write(std::string_view bytes);

    // Finishes the writing; then, in turn, a change of input (null: nothing to check) while it
    // was read, a failed write, readBack (when given), and the output in place: a file renamed
    // over its target, standard output written and flushed. Nothing when all is done.
    std::optional<Failure> commit(const InputFile* input, const ReadBack& readBack = {});

private:
    struct Patch {
        std::uint64_t offset;
        char bytes[4];
        std::size_t size;
    };
    PoolWriter& writer();  // made by plan(), or in order on the first block
    bool writeStandardOutput(std::string_view bytes);
    bool finishWriting();  // every block, the patches and the cut in the output
    std::string failureOfWriting() const;

    AtomicOutputFile file_;
    bool standard_ = false;
    std::string name_;
    Plan plan_;
    std::optional<PoolWriter> writer_;
    bool parallel_ = false;              // blocks written side by side, in any order
    bool blocks_ = false;                // a block was taken: write() queues behind it
    std::vector<Patch> patches_;         // a file's, written once the blocks are
    std::string held_;                   // standard output's bytes, with holdStandardOutput
    std::uint64_t end_ = 0;              // the output's size
    std::uint64_t extent_ = 0;           // the most bytes ever given: above end_, the file is cut
    bool writeFailed_ = false;           // a write() that failed
    std::atomic<int> standardError_{0};  // why a write to standard output failed
    // Plan::reserve's task; the file is cut to end_ when it made room past it.
    std::optional<TaskGroup> reserving_;
    std::atomic<bool> stopReserving_{false};
    std::atomic<bool> reserved_{false};
    void stopReserving();
};

}  // namespace gmf
