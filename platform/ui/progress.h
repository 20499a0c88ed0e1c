// A one-line progress bar on standard error: files and bytes done, time elapsed and left. It is
// drawn only where standard error is a terminal, redrawn at most four times a second, and
// cleared before any other line is printed and at the end. Thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/ui/ui.h"

namespace gmf {

class ProgressBar {
public:
    // enabled: false draws nothing (not a terminal, --quiet).
    ProgressBar(std::uint64_t totalFiles, std::uint64_t totalBytes, bool enabled, std::FILE* stream = stderr);
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;
    ~ProgressBar() { clear(); }

    // Counts work done and redraws when a redraw is due.
    void advance(std::uint64_t files, std::uint64_t bytes);
    // Sets the bytes done of the work under way (a single large file).
    void setBytes(std::uint64_t bytes);
    // Removes the line, so that the next output starts in column one; the next advance draws it
    // again.
    void clear();

    // Other lines on the terminal: print runs write with the bar's line cleared and nothing
    // drawn meanwhile (it waits while a question is open). A question holds the bar off from
    // pause until resume: no redraw and no other print may come into its line.
    template <class Write>
    void print(Write write) {
        std::unique_lock lock(mutex_);
        unpaused_.wait(lock, [&] { return held_ == 0; });
        clearLocked();
        write();
    }
    void pause();
    void resume();

    // The line for the figures, without its "\r": "[####......] 3/10 files, 1.2/4.0 MB, 0:02
    // elapsed, 0:05 left". Files are left out of a bar of one file; time left until it can be told.
    static std::string line(std::uint64_t files, std::uint64_t totalFiles, std::uint64_t bytes,
                            std::uint64_t totalBytes, double elapsedSeconds);

private:
    void drawIfDue(std::unique_lock<std::mutex>& lock);
    void clearLocked();

    std::mutex mutex_;
    std::condition_variable unpaused_;
    std::FILE* stream_;
    bool enabled_;
    std::uint64_t totalFiles_, totalBytes_;
    std::uint64_t files_ = 0, bytes_ = 0;
    std::chrono::steady_clock::time_point start_, lastDraw_{};
    std::size_t drawn_ = 0;  // characters on the line now
    int held_ = 0;           // questions open
};

// Whether a progress bar belongs on standard error: a terminal, and not --quiet.
bool progressWanted(bool quiet);

// A single input of this size or more shows a progress bar.
inline constexpr std::uint64_t kProgressBytes = 50'000'000;

// How far a conversion has got in its input. The converting threads set it where a section or a
// part of a long list begins or ends (never for each entry); the bar's thread reads it.
class InputPosition {
public:
    // Never goes back: parts of a list done out of order leave the furthest.
    void reach(std::uint64_t byte) {
        std::uint64_t seen = at_.load(std::memory_order_relaxed);
        while (seen < byte && !at_.compare_exchange_weak(seen, byte, std::memory_order_relaxed)) {
        }
    }
    std::uint64_t reached() const { return at_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint64_t> at_{0};
};

// The bar of a single input: once the input's size is known and it is large, a thread of its own
// redraws the bar from the position the conversion reaches, until stop (or the end of the
// object).
class InputProgress {
public:
    explicit InputProgress(bool wanted) : wanted_(wanted) {}
    InputProgress(const InputProgress&) = delete;
    InputProgress& operator=(const InputProgress&) = delete;
    ~InputProgress() { stop(); }

    // The input's size: from kProgressBytes on, the bar is shown (where it is wanted).
    void start(std::uint64_t totalBytes);
    // Ends the thread and clears the bar's line.
    void stop();
    InputPosition& position() { return position_; }
    ProgressBar* bar() { return bar_.get(); }

private:
    bool wanted_;
    InputPosition position_;
    std::unique_ptr<ProgressBar> bar_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

// write, with bar's line cleared where there is a bar.
template <class Write>
void printBeside(ProgressBar* bar, Write write) {
    if (bar)
        bar->print(write);
    else
        write();
}

// Passes everything on to another Ui with a progress bar's line kept out of the way: boxes are
// printed with it cleared, questions hold it off until they are answered. bar() may give null
// (no bar, or not yet).
class ProgressUi : public ForwardingUi {
public:
    ProgressUi(Ui& inner, std::function<ProgressBar*()> bar) : ForwardingUi(inner), bar_(std::move(bar)) {}
    void showMessage(std::string_view caption, std::string_view text, Icon icon) override {
        shown([&] { ForwardingUi::showMessage(caption, text, icon); });
    }
    void showMessageAt(const SourcePlace& place, std::string_view caption, std::string_view text,
                       Icon icon) override {
        shown([&] { ForwardingUi::showMessageAt(place, caption, text, icon); });
    }
    bool askYesNo(std::string_view caption, std::string_view text) override {
        return asked([&] { return ForwardingUi::askYesNo(caption, text); });
    }
    bool askYesNoAt(const SourcePlace& place, std::string_view caption, std::string_view text) override {
        return asked([&] { return ForwardingUi::askYesNoAt(place, caption, text); });
    }
    bool askYesNoWithAnswers(std::string_view caption, std::string_view text,
                             std::string_view answers) override {
        return asked([&] { return ForwardingUi::askYesNoWithAnswers(caption, text, answers); });
    }

private:
    template <class Show>
    void shown(Show show) {
        printBeside(bar_(), show);
    }
    template <class Ask>
    bool asked(Ask ask) {
        ProgressBar* bar = bar_();
        if (!bar) return ask();
        bar->pause();
        struct Resume {
            ProgressBar* bar;
            ~Resume() { bar->resume(); }
        } resume{bar};
        return ask();
    }

    std::function<ProgressBar*()> bar_;
};

}  // namespace gmf
