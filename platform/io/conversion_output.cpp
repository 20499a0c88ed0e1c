#include "platform/io/conversion_output.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "platform/threads/thread_pool.h"

namespace gmf {

ConversionOutput::~ConversionOutput() {
    stopReserving();
    writer_.reset();  // waits for the block being written, before the file goes
}

void ConversionOutput::stopReserving() {
    if (!reserving_) return;
    stopReserving_ = true;
    reserving_.reset();  // waits for the piece being made room for
}

bool ConversionOutput::open(const std::string& target, Form form, bool followLinks, std::string& error) {
    standard_ = target == "-";
    name_ = standard_ ? "standard output" : target;
    if (standard_) {
#ifdef _WIN32
        if (form == Form::Binary) _setmode(_fileno(stdout), _O_BINARY);
#endif
        return true;
    }
    return file_.open(target, form == Form::Text, error, followLinks);
}

void ConversionOutput::plan(const Plan& plan) {
    plan_ = plan;
    // The one place that asks how many threads the run has: the mode and the tasks follow from it.
    // A small output (or standard output) is written in order whatever the count, and asks
    // nothing: the count is found from the system's files on first use.
    const unsigned threads = !standard_ && plan.expected >= MappedOutput::kLeastBytes ? workerCount() : 1;
    const bool parallel = !standard_ && file_.writeInParallel(plan.expected, threads, plan.givenWhole);
    parallel_ = parallel;
    if (!standard_ && !parallel && plan.reserve >= MappedOutput::kLeastBytes && workerCount() > 1) {
        try {
            reserving_.emplace();
            reserving_->run([this] { reserved_ = file_.reserve(plan_.reserve, stopReserving_); });
        } catch (...) {
            // No task to be had: the writes make their own room.
        }
    }
    const bool keepSpares = plan.spareCapacity != 0;
    // Side by side, twice as many blocks wait as there are threads to copy them in.
    const std::size_t waiting = parallel ? 2 * std::size_t(threads) : plan.waiting;
    if (standard_) {
        writer_.emplace([this](std::uint64_t, std::string_view bytes) { return writeStandardOutput(bytes); },
                        waiting, keepSpares);
    } else {
        writer_.emplace([this](std::uint64_t at, std::string_view bytes) { return file_.writeAt(at, bytes); },
                        waiting, keepSpares, parallel ? threads : 1);
    }
}

PoolWriter& ConversionOutput::writer() {
    if (!writer_) plan(plan_);
    return *writer_;
}

bool ConversionOutput::writeStandardOutput(std::string_view bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size()) return true;
    standardError_ = errno ? errno : EIO;
    return false;
}

void ConversionOutput::take(std::uint64_t offset, Block block, std::size_t size) {
    blocks_ = true;
    end_ = std::max(end_, offset + size);
    extent_ = std::max(extent_, end_);
    if (standard_ && plan_.holdStandardOutput) {
        if (held_.size() < end_) held_.resize(end_);
        std::memcpy(held_.data() + offset, block.get(), size);
        return;
    }
    writer().write(offset, std::move(block), size);
}

void ConversionOutput::patch(std::uint64_t offset, const char* bytes, std::size_t size) {
    if (standard_) {
        // Only held bytes can still change: a stream has sent them.
        if (!plan_.holdStandardOutput) BlockSink::patch(offset, bytes, size);
        std::memcpy(held_.data() + offset, bytes, size);
        return;
    }
    Patch p{offset, {}, size};
    std::memcpy(p.bytes, bytes, size);
    patches_.push_back(p);
}

void ConversionOutput::cut(std::uint64_t size) {
    end_ = size;
    if (standard_) {
        if (!plan_.holdStandardOutput) BlockSink::cut(size);
        held_.resize(size);
        return;
    }
    // Side by side, the bytes past the cut could land after the ones taken again in their place:
    // they are all written first.
    if (parallel_ && writer_) (void)writer_->finish();
    std::erase_if(patches_, [&](const Patch& p) { return p.offset >= size; });
    for (Patch& p : patches_)
        if (p.offset + p.size > size) p.size = static_cast<std::size_t>(size - p.offset);
}

BlockSink::Block ConversionOutput::spare(std::size_t capacity) {
    if (capacity == plan_.spareCapacity && writer_)
        if (Block block = writer_->spare()) return block;
    return Block(new char[capacity]);
}

void ConversionOutput::write(std::string_view bytes) {
    if (bytes.empty()) return;
    if (parallel_) {
        // Side by side: the bytes are copied in by a few of the pool's threads, a piece at a time,
        // at their offsets after the blocks given (which may still be being written beside
        // them). More than kCopiers copying at once only contend in the system's page faults.
        constexpr std::size_t kPiece = std::size_t(1) << 20;
        constexpr unsigned kCopiers = 4;
        const std::uint64_t at = end_;
        end_ += bytes.size();
        extent_ = std::max(extent_, end_);
        std::atomic<bool> failed{false};
        std::atomic<std::size_t> next{0};
        const std::size_t pieces = (bytes.size() + kPiece - 1) / kPiece;
        const unsigned copiers =
            static_cast<unsigned>(std::min<std::size_t>({pieces, kCopiers, workerCount()}));
        {
            TaskGroup group;
            for (unsigned c = 0; c < copiers; ++c)
                group.run([&] {
                    for (std::size_t i; (i = next.fetch_add(1)) < pieces;)
                        if (!file_.writeAt(at + i * kPiece, bytes.substr(i * kPiece, kPiece))) failed = true;
                });
            group.wait();
        }
        writeFailed_ = writeFailed_ || failed;
        return;
    }
    if (blocks_) {
        // After blocks: behind them, as one more.
        Block block(new char[bytes.size()]);
        std::memcpy(block.get(), bytes.data(), bytes.size());
        take(end_, std::move(block), bytes.size());
        return;
    }
    end_ += bytes.size();
    extent_ = std::max(extent_, end_);
    if (standard_ && plan_.holdStandardOutput)
        held_.append(bytes);
    else if (standard_)
        writeFailed_ = writeFailed_ || !writeStandardOutput(bytes);
    else
        writeFailed_ = writeFailed_ || !file_.write(bytes);
}

bool ConversionOutput::finishWriting() {
    stopReserving();
    bool ok = !writeFailed_ && (!writer_ || writer_->finish());
    if (standard_) return ok;
    for (const Patch& p : patches_) ok = ok && file_.writeAt(p.offset, std::string_view(p.bytes, p.size));
    patches_.clear();
    if (ok && (extent_ > end_ || reserved_)) ok = file_.resize(end_);
    return ok;
}

std::string ConversionOutput::failureOfWriting() const {
    if (standard_) {
        const int e = standardError_ ? standardError_.load() : errno ? errno : EIO;
        return "cannot write standard output: " + std::string(std::strerror(e));
    }
    std::string why = file_.writeFailure();
    // A write that did not reach the file: the writing task had no memory for it.
    return why.empty() ? "not enough memory to write the output" : why;
}

std::optional<ConversionOutput::Failure> ConversionOutput::commit(const InputFile* input,
                                                                  const ReadBack& readBack) {
    const bool written = finishWriting();
    if (input)
        if (std::optional<std::string> changed = input->changedWhileRead()) return Failure{true, *changed};
    if (!written) return Failure{false, failureOfWriting()};
    if (standard_) {
        if (plan_.holdStandardOutput) {
            if (readBack) readBack(held_);
            if (!writeStandardOutput(held_)) return Failure{false, failureOfWriting()};
        }
        if (std::fflush(stdout) != 0) {
            if (!standardError_) standardError_ = errno ? errno : EIO;
            return Failure{false, failureOfWriting()};
        }
        return std::nullopt;
    }
    if (readBack) {
        // The file as written, mapped; where it cannot be read, its commit says why.
        if (const std::string path = file_.writtenPath(); !path.empty()) {
            InputFile back;
            back.mapPagesOnUse();  // a reader of the chunk heads looks at a few pages
            std::string unread;
            if (back.open(path, unread)) readBack(back.data());
        }
    }
    std::string error;
    if (!file_.commit(error)) return Failure{false, error};
    return std::nullopt;
}

}  // namespace gmf
