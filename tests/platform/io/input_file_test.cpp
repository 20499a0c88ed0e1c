// Whole input files in memory: every byte, mapped or read; failures that name the file; and a
// file that another program shortens or rewrites while it is read, on any thread, seen as such
// instead of a bus error.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/io/atomic_output.h"
#include "platform/io/input_file.h"
#include "platform/threads/thread_pool.h"
#include "tests/support/run.h"

namespace {

using testing_support::TempDir;

std::string patterned(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
    return bytes;
}

TEST(InputFile, HoldsEveryByteOfTheFile) {
    TempDir dir;
    for (const std::string& content : {std::string("GMA\n"), std::string(), std::string("a\0b", 3),
                                       patterned(3 << 20), patterned(40 << 20)}) {
        const std::string path = dir.path("in.gmf");
        testing_support::writeFile(path, content);
        std::string data = "stale", error;
        ASSERT_TRUE(gmf::readWholeFile(path, data, error)) << error;
        EXPECT_EQ(data, content);
        for (const bool byThreads : {false, true}) {
            gmf::InputFile input;
            if (byThreads) input.readByThreads();
            ASSERT_TRUE(input.open(path, error)) << error;
            EXPECT_TRUE(input.data() == content);
            EXPECT_EQ(input.changedWhileRead(), std::nullopt);
            if (byThreads) {
                // Its pages dropped while it is still open: read again, they are the file's.
                input.doneReading();
                EXPECT_TRUE(input.data() == content);
            }
#ifndef _WIN32
            EXPECT_EQ(input.mapped(), !content.empty());
#endif
        }
    }
}

TEST(InputFile, MissingFileOrFolderFailsNamingIt) {
    TempDir dir;
    const std::string missing = dir.path("missing.gmf");
    std::string error, data;
    EXPECT_FALSE(gmf::readWholeFile(missing, data, error));
    EXPECT_NE(error.find(missing), std::string::npos);
    for (const std::string& path : {missing, dir.root()}) {
        gmf::InputFile input;
        error.clear();
        EXPECT_FALSE(input.open(path, error)) << path;
        EXPECT_NE(error.find(path), std::string::npos) << error;
    }
}

#ifndef _WIN32
// Shortened after it was mapped: the bytes past the new end read as zeros, on this thread and on
// the pool's, and the input says it was cut short; also for a large file read by threads, whose
// pages are faulted in only as they are read.
TEST(InputFile, ShortenedWhileMappedReadsZerosAndSaysSo) {
    for (const bool byThreads : {false, true}) {
        SCOPED_TRACE(byThreads ? "read by threads" : "mapped at once");
        TempDir dir;
        const std::string path = dir.path("in.gmf");
        const std::string content = patterned(byThreads ? (33 << 20) + 5 : 8 << 20);
        testing_support::writeFile(path, content);
        gmf::setWorkerCount(byThreads ? 4 : 0);
        gmf::InputFile input;
        if (byThreads) input.readByThreads();
        std::string error;
        ASSERT_TRUE(input.open(path, error)) << error;
        gmf::setWorkerCount(0);
        ASSERT_TRUE(input.mapped());
        const std::size_t kept = 3 * 4096 + 100;
        std::filesystem::resize_file(path, kept);

        const std::string_view data = input.data();
        EXPECT_TRUE(data.substr(0, kept) == std::string_view(content).substr(0, kept));
        // Every page of the rest, read by several threads at once.
        gmf::ThreadPool pool(3);
        std::atomic<std::size_t> nonZero{0};
        gmf::TaskGroup group(pool);
        const std::size_t pieces = 16, piece = (data.size() - kept) / pieces + 1;
        for (std::size_t k = 0; k < pieces; ++k) {
            group.run([&, k] {
                for (std::size_t i = kept + k * piece; i < std::min(data.size(), kept + (k + 1) * piece);
                     i += 512)
                    if (data[i] != 0) ++nonZero;
            });
        }
        group.wait();
        EXPECT_EQ(nonZero.load(), 0u);
        ASSERT_TRUE(input.changedWhileRead().has_value());
        EXPECT_EQ(*input.changedWhileRead(), path + " was cut short while it was read");

        // The guard ends with the input: the next one over the same file is whole again.
        gmf::InputFile again;
        ASSERT_TRUE(again.open(path, error)) << error;
        EXPECT_EQ(again.data().size(), kept);
        EXPECT_EQ(again.changedWhileRead(), std::nullopt);
    }
}

TEST(InputFile, RewrittenOrGrownWhileOpenSaysSo) {
    TempDir dir;
    const std::string path = dir.path("in.gmf");
    for (int kind = 0; kind < 2; ++kind) {
        testing_support::writeFile(path, patterned(1 << 16));
        gmf::InputFile input;
        std::string error;
        ASSERT_TRUE(input.open(path, error)) << error;
        if (kind == 0) {
            // The same size, a later modification time.
            testing_support::writeFile(path, std::string(1 << 16, 'x'));
            std::filesystem::last_write_time(
                path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
        } else {
            testing_support::writeFile(path, patterned(1 << 17));
        }
        EXPECT_EQ(input.changedWhileRead(), path + " changed while it was read") << kind;
    }
    // A new mode alone leaves the bytes as they were.
    testing_support::writeFile(path, patterned(1 << 16));
    gmf::InputFile input;
    std::string error;
    ASSERT_TRUE(input.open(path, error)) << error;
    std::filesystem::permissions(path,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(input.changedWhileRead(), std::nullopt);
}

// Not regular files: read, not mapped.
TEST(InputFile, PipesAreRead) {
    TempDir dir;
    std::string error;
    gmf::InputFile input;
    ASSERT_TRUE(input.open("/dev/null", error)) << error;
    EXPECT_FALSE(input.mapped());
    EXPECT_EQ(input.data(), "");
    EXPECT_EQ(input.changedWhileRead(), std::nullopt);
}
#endif

}  // namespace
