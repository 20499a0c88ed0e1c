// Writes blocks to an output in the order given, as tasks of the process's pool: the writing of one
// block overlaps the work that makes the next, and takes one of the pool's threads only while there
// is something to write, never a thread of its own. A task writes the blocks queued and ends when
// none is left; the next block queued starts another. The first block is held until a second comes
// or finish(): an output of one block is written on the calling thread at the end, and the pool is
// neither used nor made for it.
//
// An output that may be written on several threads at once and in any order (tasks above 1) gets a
// task for each block queued, up to that many: the copies then go on side by side.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/threads/thread_pool.h"

namespace gmf {

class PoolWriter {
public:
    using Block = std::unique_ptr<char[]>;
    // Writes bytes at offset in the output; false when that failed. Called on one thread at a time.
    using Output = std::function<bool(std::uint64_t offset, std::string_view bytes)>;

    // At most waiting blocks wait to be written (0: any number): write() writes the queued ones
    // itself when they reach that many and no task has begun them. keepSpares: written blocks are
    // kept, for spare() to hand out to be filled again. tasks: 1, output is called on one thread at
    // a time with the blocks in order; more, on up to that many threads at once, for blocks in any
    // order.
    PoolWriter(Output output, std::size_t waiting, bool keepSpares, unsigned tasks = 1);
    PoolWriter(const PoolWriter&) = delete;
    PoolWriter& operator=(const PoolWriter&) = delete;
    // Drops what is still queued and waits for the block being written.
    ~PoolWriter();

    // Queues size bytes of block, for offset in the output. After a failed write, nothing more is
    // written and the block is kept as a spare (or dropped).
    void write(std::uint64_t offset, Block block, std::size_t size);
    // A written block to fill again (with keepSpares, when one is free), else nothing. Any thread.
    Block spare();
    // Writes or waits for every block queued; whether every write succeeded.
    bool finish();

private:
    struct Item {
        std::uint64_t offset;
        Block block;
        std::size_t size;
    };
    void startTask();                // with mutex_ held
    void writeQueued();              // a task's writing, counted in writing_ when it was started
    void writeQueuedHere();          // the caller's own writing
    bool writeOne(Item& item);       // outside the lock
    void keep(Item& item, bool ok);  // after writeOne, with mutex_ held
    void keepSpare(Block block);     // with mutex_ held

    Output output_;
    std::size_t waiting_;
    bool keepSpares_;
    bool anyOrder_;
    std::size_t mostTasks_;  // tasks at once
    std::mutex mutex_;
    std::deque<Item> queue_;
    std::vector<Block> spares_;
    std::size_t writing_ = 0;  // tasks queued or running, and the caller when it writes
    bool started_ = false;     // a task was started: blocks no longer wait for a second one
    bool failed_ = false;
    bool dropping_ = false;           // the destructor: what is queued stays unwritten
    std::optional<TaskGroup> tasks_;  // made with the first task, so that the pool is made only then
};

}  // namespace gmf
