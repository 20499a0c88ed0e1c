// A one-line progress bar on standard error: files and bytes done, time elapsed and left. It is
// drawn only where standard error is a terminal, redrawn at most four times a second, and
// cleared before any other line is printed and at the end. Thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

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

    // The line for the figures, without its "\r": "[####......] 3/10 files, 1.2/4.0 MB, 0:02
    // elapsed, 0:05 left". Files are left out of a bar of one file; time left until it can be told.
    static std::string line(std::uint64_t files, std::uint64_t totalFiles, std::uint64_t bytes,
                            std::uint64_t totalBytes, double elapsedSeconds);

private:
    void drawIfDue(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::FILE* stream_;
    bool enabled_;
    std::uint64_t totalFiles_, totalBytes_;
    std::uint64_t files_ = 0, bytes_ = 0;
    std::chrono::steady_clock::time_point start_, lastDraw_{};
    std::size_t drawn_ = 0;  // characters on the line now
};

// Whether a progress bar belongs on standard error: a terminal, and not --quiet.
bool progressWanted(bool quiet);

// A single input of this size or more shows a progress bar.
inline constexpr std::uint64_t kProgressBytes = 50'000'000;

}  // namespace gmf
