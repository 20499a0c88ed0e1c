#include "platform/ui/progress.h"

#include <system_error>

#include "platform/ui/ui_terminal.h"

namespace gmf {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(250);
// How often a single input's bar looks at the position reached.
constexpr auto kPollInterval = std::chrono::milliseconds(100);
constexpr int kBarWidth = 20;

// Two digits: "07".
std::string twoDigits(std::uint64_t n) {
    return std::string(1, char('0' + n / 10 % 10)) + char('0' + n % 10);
}

// "m:ss", or "h:mm:ss" from an hour on.
std::string clock(double seconds) {
    auto s = static_cast<std::uint64_t>(seconds + 0.5);
    if (s >= 3600) return std::to_string(s / 3600) + ":" + twoDigits(s / 60 % 60) + ":" + twoDigits(s % 60);
    return std::to_string(s / 60) + ":" + twoDigits(s % 60);
}

}  // namespace

bool progressWanted(bool quiet) {
    return !quiet && isTerminal(stderr);
}

ProgressBar::ProgressBar(std::uint64_t totalFiles, std::uint64_t totalBytes, bool enabled, std::FILE* stream)
    : stream_(stream),
      enabled_(enabled),
      totalFiles_(totalFiles),
      totalBytes_(totalBytes),
      start_(std::chrono::steady_clock::now()) {}

std::string ProgressBar::line(std::uint64_t files, std::uint64_t totalFiles, std::uint64_t bytes,
                              std::uint64_t totalBytes, double elapsedSeconds) {
    double done = totalBytes   ? double(bytes) / double(totalBytes)
                  : totalFiles ? double(files) / double(totalFiles)
                               : 0.0;
    if (done > 1) done = 1;
    int filled = static_cast<int>(done * kBarWidth);
    std::string text(kBarWidth + 3, '.');
    text.front() = '[';
    text.replace(1, static_cast<std::size_t>(filled), static_cast<std::size_t>(filled), '#');
    text[kBarWidth + 1] = ']';
    text.back() = ' ';
    if (totalFiles > 1) {
        text += std::to_string(files);
        text += '/';
        text += std::to_string(totalFiles);
        text += " files, ";
    }
    char figures[64];
    std::snprintf(figures, sizeof figures, "%.1f/%.1f MB, ", double(bytes) / 1e6, double(totalBytes) / 1e6);
    text += figures;
    text += clock(elapsedSeconds);
    text += " elapsed";
    // Time left once a twentieth is done and a second has passed: earlier guesses jump about.
    if (done >= 0.05 && elapsedSeconds >= 1 && done < 1) {
        text += ", ";
        text += clock(elapsedSeconds * (1 - done) / done);
        text += " left";
    }
    return text;
}

void ProgressBar::advance(std::uint64_t files, std::uint64_t bytes) {
    std::unique_lock lock(mutex_);
    files_ += files;
    bytes_ += bytes;
    drawIfDue(lock);
}

void ProgressBar::setBytes(std::uint64_t bytes) {
    std::unique_lock lock(mutex_);
    bytes_ = bytes;
    drawIfDue(lock);
}

void ProgressBar::drawIfDue(std::unique_lock<std::mutex>&) {
    if (!enabled_ || held_) return;
    auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - lastDraw_ < kRedrawInterval) return;
    lastDraw_ = now;
    std::string text =
        line(files_, totalFiles_, bytes_, totalBytes_, std::chrono::duration<double>(now - start_).count());
    // Blanks over what a longer line before left, then back to its start.
    std::size_t length = text.size();
    if (length < drawn_) text += std::string(drawn_ - length, ' ');
    std::fprintf(stream_, "\r%s\r", text.c_str());
    std::fflush(stream_);
    drawn_ = length;
}

void ProgressBar::clear() {
    std::lock_guard lock(mutex_);
    clearLocked();
}

void ProgressBar::pause() {
    std::lock_guard lock(mutex_);
    ++held_;
    clearLocked();
}

void ProgressBar::resume() {
    {
        std::lock_guard lock(mutex_);
        --held_;
    }
    unpaused_.notify_all();
}

void ProgressBar::clearLocked() {
    if (!enabled_ || !drawn_) return;
    // Blanks over the line, with nothing allocated: also after an allocation failed.
    std::fputc('\r', stream_);
    for (std::size_t i = 0; i < drawn_; ++i) std::fputc(' ', stream_);
    std::fputc('\r', stream_);
    std::fflush(stream_);
    drawn_ = 0;
}

void InputProgress::start(std::uint64_t totalBytes) {
    if (!wanted_ || totalBytes < kProgressBytes || thread_.joinable()) return;
    bar_ = std::make_unique<ProgressBar>(1, totalBytes, true);
    try {
        // Drawn at least once, however soon the conversion ends.
        thread_ = std::thread([this] {
            // The bar is a report: a redraw that fails (for want of memory) ends the bar, not
            // the conversion, and nothing leaves the thread.
            try {
                std::unique_lock lock(mutex_);
                do {
                    lock.unlock();
                    bar_->setBytes(position_.reached());
                    lock.lock();
                } while (!wake_.wait_for(lock, kPollInterval, [&] { return stopping_; }));
            } catch (...) {
                bar_->clear();
            }
        });
    } catch (const std::system_error&) {
        bar_.reset();  // no thread to be had: no bar
    }
}

void InputProgress::stop() {
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    if (bar_) bar_->clear();
}

}  // namespace gmf
