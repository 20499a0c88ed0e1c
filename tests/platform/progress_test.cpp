// The progress line: what it says at the start, part way and at the end, and that a bar that is
// not wanted (no terminal, --quiet) writes nothing at all, while one that is clears its line.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/progress.h"

namespace {

TEST(Progress, LineFigures) {
    using gmf::ProgressBar;
    EXPECT_EQ(ProgressBar::line(0, 10, 0, 4'000'000, 0),
              "[....................] 0/10 files, 0.0/4.0 MB, 0:00 elapsed");
    EXPECT_EQ(ProgressBar::line(5, 10, 1'000'000, 4'000'000, 2),
              "[#####...............] 5/10 files, 1.0/4.0 MB, 0:02 elapsed, 0:06 left");
    EXPECT_EQ(ProgressBar::line(10, 10, 4'000'000, 4'000'000, 3725),
              "[####################] 10/10 files, 4.0/4.0 MB, 1:02:05 elapsed");
    // One file: no file count; too early for a time left.
    EXPECT_EQ(ProgressBar::line(0, 1, 100'000'000, 200'000'000, 0.4),
              "[##########..........] 100.0/200.0 MB, 0:00 elapsed");
    // Empty files: the count of files tells how far.
    EXPECT_EQ(ProgressBar::line(1, 4, 0, 0, 0), "[#####...............] 1/4 files, 0.0/0.0 MB, 0:00 elapsed");
}

std::string contentsOf(std::FILE* f) {
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
}

TEST(Progress, DrawsOnlyWhenWantedAndClearsItsLine) {
    std::FILE* off = std::tmpfile();
    {
        gmf::ProgressBar bar(3, 300, false, off);
        bar.advance(1, 100);
        bar.clear();
    }
    EXPECT_EQ(contentsOf(off), "");
    std::fclose(off);

    std::FILE* on = std::tmpfile();
    {
        gmf::ProgressBar bar(3, 300, true, on);
        bar.advance(1, 100);
        bar.advance(1, 100);  // within the redraw interval: not drawn
    }
    std::string drawn = contentsOf(on);
    std::string line = "[######..............] 1/3 files, 0.0/0.0 MB, 0:00 elapsed";
    EXPECT_EQ(drawn, "\r" + line + "\r\r" + std::string(line.size(), ' ') + "\r");
    std::fclose(on);
}

}  // namespace
