// The progress line: what it says at the start, part way and at the end, and that a bar that is
// not wanted (no terminal, --quiet) writes nothing at all, while one that is clears its line; a
// question holds it off; the conversions tell how far they are in their input as they go.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "ardune/decompiler.h"
#include "belmire/compiler.h"
#include "platform/ui/progress.h"
#include "tests/support/model_generator.h"
#include "tests/support/scripted_ui.h"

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

// While a question is open nothing is drawn, and other lines wait; after it they come with the
// bar's line cleared first.
TEST(Progress, QuestionHoldsTheBarOff) {
    std::FILE* f = std::tmpfile();
    {
        gmf::ProgressBar bar(2, 0, true, f);
        bar.advance(1, 0);
        const std::string line = "[##########..........] 1/2 files, 0.0/0.0 MB, 0:00 elapsed";
        const std::string blank = "\r" + std::string(line.size(), ' ') + "\r";
        bar.pause();
        bar.advance(0, 0);  // held off
        std::atomic<bool> printed{false};
        std::thread other([&] {
            bar.print([&] {
                std::fputs("other\n", f);
                printed = true;
            });
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(printed);
        std::fputs("question? y\n", f);
        bar.resume();
        other.join();
        EXPECT_EQ(contentsOf(f), "\r" + line + "\r" + blank + "question? y\nother\n");
    }
    std::fclose(f);
}

// One mesh large enough that its lists are read in parts (or, on one thread, long enough to be
// marked on the way).
std::string meshModel() {
    namespace gen = testing_support::gen;
    return gen::writeModel(gen::generateModel(3, gen::singleMeshOptions(100000)));
}

// Both conversions say how far they are: never back, inside the mesh on the way, the whole input
// at the end.
TEST(Progress, ConversionsTellHowFarTheyAre) {
    const std::string binary = meshModel();
    gmf::InputPosition decoded;
    std::vector<std::uint64_t> seen;  // at each block of text
    std::string text;
    ardune::TextWriter out([&](std::string_view s) {
        seen.push_back(decoded.reached());
        text.append(s);
    });
    ardune::TextWriter console([](std::string_view) {});
    testing_support::ScriptedUi ui;
    ASSERT_EQ(ardune::decompileModel(binary, out, console, ui, true, {}, nullptr, &decoded), 0);
    out.flush();
    EXPECT_EQ(decoded.reached(), binary.size());
    std::size_t inside = 0;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        if (i > 0) {
            EXPECT_LE(seen[i - 1], seen[i]);
        }
        if (seen[i] > 0 && seen[i] < binary.size() && (i == 0 || seen[i] != seen[i - 1])) ++inside;
    }
    EXPECT_GE(inside, 4u) << "positions at the text's blocks: " << seen.size();

    // The compiler's thread is watched from another, as the bar's thread does.
    gmf::InputPosition compiled;
    std::atomic<bool> done{false};
    std::vector<std::uint64_t> watched;
    std::thread watcher([&] {
        while (!done) {
            std::uint64_t at = compiled.reached();
            if (watched.empty() || at != watched.back()) watched.push_back(at);
        }
    });
    std::string consoleText;
    std::uint64_t atCommit = 0;
    int status = belmire::compileModelBlocks(
        text, ui, consoleText,
        [&](const belmire::ChunkWriter&) {
            atCommit = compiled.reached();
            return std::optional<std::string>();
        },
        "<input>", nullptr, nullptr, &compiled);
    done = true;
    watcher.join();
    ASSERT_EQ(status, 0);
    EXPECT_EQ(atCommit, text.size());
    for (std::size_t i = 1; i < watched.size(); ++i) EXPECT_LE(watched[i - 1], watched[i]);
}

}  // namespace
