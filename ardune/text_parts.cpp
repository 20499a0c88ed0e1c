#include "ardune/text_parts.h"

namespace ardune {

TextParts::TextParts(TextWriter& output, std::size_t threads, Noted noted)
    : output_(output),
      noted_(std::move(noted)),
      exactFloats_(output.exactFloats()),
      slots_(2 * (threads > 0 ? threads : 1)) {
    for (Part& part : slots_) part.output = &output;
}

void TextParts::add(Write write) {
    waiting_.push_back(std::move(write));
    pump();
    while (waiting_.size() > 2 * slots_.size()) {
        handOverFirst();
        startWaiting();
    }
}

void TextParts::pump() {
    while (inWork_ > 0 && slots_[first_].done.load(std::memory_order_acquire)) handOverFirst();
    startWaiting();
}

void TextParts::startWaiting() {
    while (!waiting_.empty() && inWork_ < slots_.size()) {
        Part& part = slots_[(first_ + inWork_) % slots_.size()];
        ++inWork_;
        part.blocks.clear();
        part.failure = nullptr;
        part.rounded = 0;
        part.note.clear();
        part.done.store(false, std::memory_order_relaxed);
        part.write = std::move(waiting_.front());
        waiting_.pop_front();
        const bool exactFloats = exactFloats_;
        group_.run([&part, exactFloats] {
            try {
                TextWriter out(part);
                out.setExactFloats(exactFloats);
                part.note = part.write(out);
                part.rounded = out.roundedFloats();
                part.blocks.push_back(out.release());
            } catch (...) {
                part.failure = std::current_exception();
            }
            part.done.store(true, std::memory_order_release);
        });
    }
}

void TextParts::handOverFirst() {
    Part& part = slots_[first_];
    group_.waitFor(part.done);
    first_ = (first_ + 1) % slots_.size();
    --inWork_;
    part.write = nullptr;
    if (part.failure) std::rethrow_exception(std::exchange(part.failure, nullptr));
    output_.addRoundedFloats(part.rounded);
    for (auto& [block, size] : part.blocks) output_.handOver(std::move(block), size);
    part.blocks.clear();
    if (!part.note.empty() && noted_) noted_(part.note);
}

void TextParts::handOverAll() {
    for (;;) {
        startWaiting();
        if (inWork_ == 0) return;
        handOverFirst();
    }
}

}  // namespace ardune
