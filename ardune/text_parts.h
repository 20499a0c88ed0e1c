// Parts of the text formatted on the worker pool beside the walk, each into blocks of its own,
// and handed to the output writer in the order they were added: the same text as writing them
// one after the other. A window of parts (twice the pool's threads) is in work at once, so the
// text held stays a few MiB; the parts fill blocks the output has written (its spares). Parts
// added beyond the window wait, with what they refer to, until a slot is free.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ardune/text_writer.h"
#include "platform/threads/thread_pool.h"

namespace ardune {

class TextParts {
public:
    // Writes a part's text into the writer it is given (which has the output's float form), and
    // returns a note on it (the first reason the text will not compile back), or nothing.
    using Write = std::function<std::string(TextWriter&)>;
    // Takes the parts' notes, in order, as they are handed over.
    using Noted = std::function<void(std::string_view)>;

    // threads: the pool's; the window is twice that.
    TextParts(TextWriter& output, std::size_t threads, Noted noted);
    TextParts(const TextParts&) = delete;
    TextParts& operator=(const TextParts&) = delete;
    // Waits for the parts in work; what they wrote and did not hand over is dropped.
    ~TextParts() = default;

    // Adds a part, started once there is room in the window; until then it waits in order behind
    // the others, and the caller reads on. Only when more than two windows' worth wait does this
    // wait for the first part in work. A part that failed rethrows its exception here, in pump or
    // in handOverAll.
    void add(Write write);
    // Hands the finished parts at the front to the output and starts waiting ones in their
    // slots, waiting for nothing: called as the walk goes on.
    void pump();
    // Every part added so far to the output, in order.
    void handOverAll();
    // Whether parts are in work or waiting (or finished and not handed over).
    bool inWork() const { return inWork_ > 0 || !waiting_.empty(); }

private:
    struct Part final : gmf::BlockSink {
        TextWriter* output = nullptr;
        std::vector<std::pair<Block, std::size_t>> blocks;
        std::exception_ptr failure;
        std::uint64_t rounded = 0;  // the part's floats that six decimals changed
        std::string note;
        std::atomic<bool> done{false};
        // Kept until the part is handed over, so that what it holds is freed by the thread that
        // made it, not beside that thread's own allocations.
        Write write;

        void take(std::uint64_t, Block block, std::size_t size) override {
            blocks.emplace_back(std::move(block), size);
        }
        Block spare(std::size_t) override { return output->spareBlock(); }
    };
    // Waits for the first part in work and hands its text to the output.
    void handOverFirst();
    // Starts waiting parts while the window has room.
    void startWaiting();

    TextWriter& output_;
    Noted noted_;
    const bool exactFloats_;
    std::vector<Part> slots_;  // a ring: inWork_ parts from first_ on
    std::size_t first_ = 0, inWork_ = 0;
    std::deque<Write> waiting_;  // added, not yet started
    gmf::TaskGroup group_;       // last: it waits for its tasks before what they use goes
};

}  // namespace ardune
