#include "platform/io/pool_writer.h"

#include <utility>

namespace gmf {

PoolWriter::PoolWriter(Output output, std::size_t waiting, bool keepSpares, unsigned tasks)
    : output_(std::move(output)),
      waiting_(waiting),
      keepSpares_(keepSpares),
      anyOrder_(tasks > 1),
      mostTasks_(tasks > 1 ? tasks : 1) {}

PoolWriter::~PoolWriter() {
    {
        std::lock_guard lock(mutex_);
        dropping_ = true;
    }
    tasks_.reset();  // waits for the task
}

void PoolWriter::write(std::uint64_t offset, Block block, std::size_t size) {
    std::unique_lock lock(mutex_);
    if (failed_) return keepSpare(std::move(block));
    if (waiting_ != 0 && queue_.size() >= waiting_) {
        if (anyOrder_) {
            // Full: this thread writes one of them too, beside the tasks.
            Item item = std::move(queue_.front());
            queue_.pop_front();
            ++writing_;
            lock.unlock();
            const bool ok = writeOne(item);
            lock.lock();
            --writing_;
            keep(item, ok);
        } else {
            // Full: the queued blocks are written (by their task, or here if none has begun
            // them) before this one joins them.
            lock.unlock();
            if (tasks_) tasks_->wait();
            writeQueuedHere();
            lock.lock();
        }
        if (failed_) return keepSpare(std::move(block));
    }
    queue_.push_back({offset, std::move(block), size});
    if (writing_ < mostTasks_ && (started_ || queue_.size() >= 2)) startTask();
}

PoolWriter::Block PoolWriter::spare() {
    std::lock_guard lock(mutex_);
    if (spares_.empty()) return nullptr;
    Block spare = std::move(spares_.back());
    spares_.pop_back();
    return spare;
}

void PoolWriter::startTask() {
    ++writing_;
    started_ = true;
    try {
        if (!tasks_) tasks_.emplace();
        tasks_->run([this] { writeQueued(); });
    } catch (...) {
        // No task to be had: the blocks wait for finish(), or for the queue to fill.
        --writing_;
    }
}

void PoolWriter::keep(Item& item, bool ok) {
    if (!ok) failed_ = true;
    if (ok) keepSpare(std::move(item.block));
}

void PoolWriter::keepSpare(Block block) {
    if (!keepSpares_) return;
    try {
        spares_.push_back(std::move(block));
    } catch (...) {
        // A spare less: the next block is made anew.
    }
}

bool PoolWriter::writeOne(Item& item) {
    try {
        return output_(item.offset, std::string_view(item.block.get(), item.size));
    } catch (...) {
        return false;
    }
}

void PoolWriter::writeQueuedHere() {
    {
        std::lock_guard lock(mutex_);
        ++writing_;  // the caller, as a task counts itself
    }
    writeQueued();
}

void PoolWriter::writeQueued() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (queue_.empty() || failed_ || dropping_) {
            queue_.clear();
            --writing_;
            return;
        }
        Item item = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        const bool ok = writeOne(item);
        lock.lock();
        keep(item, ok);
    }
}

bool PoolWriter::finish() {
    if (tasks_) tasks_->wait();
    writeQueuedHere();  // a first block held alone, or blocks no task took
    std::lock_guard lock(mutex_);
    return !failed_;
}

}  // namespace gmf
