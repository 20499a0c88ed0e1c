// One conversion's output: blocks at their offsets, patches and cuts, and runs made whole in
// memory make the bytes a plain buffer would hold, written in order or side by side; nothing reaches the
// target before the commit, and a commit that finds the input changed, or a read back that refuses, leaves it
// as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "platform/io/conversion_output.h"
#include "platform/io/input_file.h"
#include "platform/threads/thread_pool.h"
#include "tests/support/run.h"

namespace {

using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

using Output = gmf::ConversionOutput;

gmf::BlockSink::Block blockOf(std::string_view bytes) {
    gmf::BlockSink::Block b(new char[bytes.size()]);
    std::memcpy(b.get(), bytes.data(), bytes.size());
    return b;
}

// Gives output the blocks of a binary as a chunk writer does: blocks in order, patches into
// bytes given, a cut below them and the bytes from there on again. Returns what the output must
// end with.
std::string giveBlocks(Output& output, std::size_t size) {
    std::string model(size, '\0');
    for (std::size_t i = 0; i < size; ++i) model[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    std::size_t at = 0;
    for (std::size_t n = 1000; at < size; n = n * 3 / 2 + 17) {
        n = std::min(n, size - at);
        output.take(at, blockOf(std::string_view(model).substr(at, n)), n);
        at += n;
    }
    auto patch = [&](std::size_t offset, std::string_view bytes) {
        output.patch(offset, bytes.data(), bytes.size());
        model.replace(offset, bytes.size(), bytes);
    };
    patch(4, "SIZE");
    patch(size / 2 - 2, "MID!");  // across blocks, likely
    patch(size - 40, "GONE");     // past the cut below: dropped
    patch(size - 3002, "HALF");   // half of it past the cut
    const std::size_t cutAt = size - 3000;
    output.cut(cutAt);
    model.resize(cutAt);
    const std::string tail = "the end after the cut";
    output.take(cutAt, blockOf(tail), tail.size());
    return model + tail;
}

TEST(ConversionOutput, BlocksPatchesAndCutsMakeTheFileInOrderOrSideBySide) {
    struct Case {
        const char* name;
        bool inMemory;
        std::size_t size;
    };
    const Case cases[] = {
        {"in order", false, 300000},
        {"side by side", true, std::size_t(gmf::MappedOutput::kLeastBytes) + (3 << 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<TempDir> dir;
        if (c.inMemory) {
            if (testing_support::memoryFileSystem().empty()) continue;
            dir.emplace(testing_support::memoryFileSystem());
        } else {
            dir.emplace();
        }
        gmf::setWorkerCount(8);  // threads enough to write side by side where it gains
        const std::string target = dir->path("out.gmf");
        std::string error;
        std::string expected;
        {
            Output output;
            ASSERT_TRUE(output.open(target, Output::Form::Binary, true, error)) << error;
            output.plan({c.size, 4, 0, false});
            expected = giveBlocks(output, c.size);
            EXPECT_FALSE(std::filesystem::exists(target)) << "nothing in place before the commit";
            const std::optional<Output::Failure> failure = output.commit(nullptr);
            EXPECT_FALSE(failure) << failure->why;
        }
        gmf::setWorkerCount(0);
        const std::string written = readFile(target);
        EXPECT_EQ(written.size(), expected.size());
        EXPECT_EQ(std::mismatch(written.begin(), written.end(), expected.begin(), expected.end()).first -
                      written.begin(),
                  std::ptrdiff_t(std::min(written.size(), expected.size())))
            << "the first byte that differs";
    }
}

// Room made in the file beforehand, by a pool thread beside the writes, for more bytes than the
// output ends with or for fewer: the file ends where its bytes do, with every byte written, also
// when the output is cut and goes on.
TEST(ConversionOutput, RoomMadeBeforehandLeavesTheBytesWritten) {
    if (testing_support::memoryFileSystem().empty()) GTEST_SKIP() << "no memory file system";
    constexpr std::size_t kSize = std::size_t(gmf::MappedOutput::kLeastBytes) + (3 << 20) + 7;
    struct Case {
        const char* name;
        std::uint64_t reserve;
        bool cut;
    };
    const Case cases[] = {{"room for more", kSize + (9 << 20), false},
                          {"room for fewer", kSize - (2 << 20), false},
                          {"room for more, cut", kSize + (9 << 20), true}};
    TempDir dir(testing_support::memoryFileSystem());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gmf::setWorkerCount(4);
        const std::string target = dir.path("out.gmf");
        std::string error, expected;
        {
            Output output;
            ASSERT_TRUE(output.open(target, Output::Form::Binary, true, error)) << error;
            output.plan({.reserve = c.reserve});
            if (c.cut) {
                expected = giveBlocks(output, kSize);
            } else {
                expected.resize(kSize);
                for (std::size_t i = 0; i < kSize; ++i)
                    expected[i] = static_cast<char>('a' + (i * 11 + i / 999) % 26);
                for (std::size_t at = 0, n = 4096; at < kSize; at += n, n *= 2) {
                    n = std::min(n, kSize - at);
                    output.take(at, blockOf(std::string_view(expected).substr(at, n)), n);
                }
            }
            const std::optional<Output::Failure> failure = output.commit(nullptr);
            EXPECT_FALSE(failure) << failure->why;
        }
        gmf::setWorkerCount(0);
        const std::string written = readFile(target);
        EXPECT_EQ(written.size(), expected.size());
        EXPECT_TRUE(written == expected);
    }
}

// An output made whole in memory (a .glb: its head, then long runs) after the plan: the runs
// are written in order, or side by side in pieces by the pool's threads, and behind blocks
// given before them. Planned as given whole, the copied pages leave the mapping as they are
// copied, the pages shared by two runs' edges among them.
TEST(ConversionOutput, WholeRunsAfterThePlanMakeTheFile) {
    struct Case {
        const char* name;
        bool inMemory;
        bool blocksFirst;
        bool whole = false;
        unsigned workers = 8;
    };
    for (const Case c : {Case{"in order", false, false}, Case{"side by side", true, false},
                         Case{"side by side behind blocks", true, true},
                         Case{"given whole, side by side on 3 threads", true, false, true, 3},
                         Case{"given whole, side by side on 8 threads", true, false, true, 8}}) {
        SCOPED_TRACE(c.name);
        std::optional<TempDir> dir;
        if (c.inMemory) {
            if (testing_support::memoryFileSystem().empty()) continue;
            dir.emplace(testing_support::memoryFileSystem());
        } else {
            dir.emplace();
        }
        gmf::setWorkerCount(c.workers);
        std::vector<std::string> runs = {"glTF head", std::string((9 << 20) + 5, 'x'), std::string(3, 'y'),
                                         std::string((5 << 20) + 1, 'z')};
        for (std::size_t i = 0; i < runs[1].size(); i += 4093) runs[1][i] = static_cast<char>('a' + i % 26);
        const std::string target = dir->path("out.glb");
        std::string error, expected;
        {
            Output output;
            ASSERT_TRUE(output.open(target, Output::Form::Binary, true, error)) << error;
            output.plan({gmf::MappedOutput::kLeastBytes + (8 << 20), 0, 0, false, c.whole});
            if (c.blocksFirst) {
                expected = std::string(100000, 'b');
                output.take(0, blockOf(std::string_view(expected).substr(0, 60000)), 60000);
                output.take(60000, blockOf(std::string_view(expected).substr(60000)), 40000);
            }
            for (const std::string& run : runs) {
                output.write(run);
                expected += run;
            }
            const std::optional<Output::Failure> failure = output.commit(nullptr);
            EXPECT_FALSE(failure) << failure->why;
        }
        gmf::setWorkerCount(0);
        EXPECT_TRUE(readFile(target) == expected);
    }
}

TEST(ConversionOutput, AChangedInputOrARefusedReadBackLeavesTheTargetAsItWas) {
    TempDir dir;
    const std::string input = dir.path("in.gmf"), target = dir.path("out.gmf");
    std::string error;
    for (const bool change : {true, false}) {
        SCOPED_TRACE(change ? "the input changed" : "the read back refused");
        writeFile(input, "GMA input");
        writeFile(target, "old");
        gmf::InputFile in;
        ASSERT_TRUE(in.open(input, error)) << error;
        {
            Output output;
            ASSERT_TRUE(output.open(target, Output::Form::Binary, true, error)) << error;
            output.write("GMI new");
            if (change) {
                writeFile(input, "GMA input, longer now");
                const std::optional<Output::Failure> failure = output.commit(&in);
                ASSERT_TRUE(failure);
                EXPECT_TRUE(failure->inputChanged);
                EXPECT_NE(failure->why.find("changed while it was read"), std::string::npos) << failure->why;
            } else {
                std::string seen;
                EXPECT_THROW(output.commit(&in,
                                           [&](std::string_view bytes) {
                                               seen = bytes;
                                               throw std::runtime_error("refused");
                                           }),
                             std::runtime_error);
                EXPECT_EQ(seen, "GMI new") << "the read back sees the output as written";
            }
        }
        EXPECT_EQ(readFile(target), "old");
        // No temporary file is left beside the target.
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.root()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"in.gmf", "out.gmf"}));
    }
}

#ifndef _WIN32
// Standard output, held for a read back: the patched bytes once it is accepted, nothing when it
// is refused.
TEST(ConversionOutput, HeldStandardOutputIsWrittenOnlyOnceReadBack) {
    TempDir dir;
    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "accepted" : "refused");
        const std::string captured = dir.path(accept ? "accepted" : "refused");
        std::fflush(stdout);
        const int saved = dup(fileno(stdout));
        ASSERT_GE(saved, 0);
        std::FILE* file = std::fopen(captured.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        dup2(fileno(file), fileno(stdout));
        std::string expected, seen;
        bool threw = false;
        {
            Output output;
            std::string error;
            ASSERT_TRUE(output.open("-", Output::Form::Binary, true, error));
            EXPECT_EQ(output.name(), "standard output");
            output.plan({0, 0, 0, true});
            expected = giveBlocks(output, 20000);
            try {
                EXPECT_FALSE(output.commit(nullptr, [&](std::string_view bytes) {
                    seen = bytes;
                    if (!accept) throw std::runtime_error("refused");
                }));
            } catch (const std::runtime_error&) {
                threw = true;
            }
        }
        std::fflush(stdout);
        dup2(saved, fileno(stdout));
        close(saved);
        std::fclose(file);
        EXPECT_EQ(threw, !accept);
        EXPECT_TRUE(seen == expected);
        EXPECT_TRUE(readFile(captured) == (accept ? expected : std::string()));
    }
}
#endif

}  // namespace
