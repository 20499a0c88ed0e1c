// An output file filled through shared mappings on a memory file system: blocks from many
// threads in any order make the same file as writes in order, across the mapping's windows; a
// cut takes; a file shortened by another program meanwhile fails the output instead of ending
// the process with a bus error; a window filled leaves the address space; and nothing changes
// where mapped writes are not to be had.
#include <gtest/gtest.h>

#ifdef __linux__
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/vfs.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/io/atomic_output.h"
#include "platform/io/fault_guard.h"
#include "platform/io/mapped_output.h"
#include "platform/io/pool_writer.h"
#include "platform/threads/thread_pool.h"
#include "tests/support/run.h"

namespace {

#ifdef __linux__

// A fresh folder on a memory file system, or none where the system has none.
class MemoryDir {
public:
    MemoryDir() {
        if (!testing_support::memoryFileSystem().empty()) dir_.emplace(testing_support::memoryFileSystem());
    }
    bool usable() const { return dir_.has_value(); }
    std::string path(const std::string& name) const { return dir_->path(name); }

private:
    std::optional<testing_support::TempDir> dir_;
};

// The worker count set for the scope (the parallel writes need threads enough to gain).
struct Workers {
    explicit Workers(unsigned n) { gmf::setWorkerCount(n); }
    ~Workers() { gmf::setWorkerCount(0); }
};

std::string patterned(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    return bytes;
}

// Blocks of odd sizes covering content, some across a window's end, in a shuffled order.
std::vector<std::pair<std::size_t, std::size_t>> shuffledBlocks(std::size_t size,
                                                                std::size_t largest = 3 << 20) {
    std::vector<std::pair<std::size_t, std::size_t>> list;
    std::mt19937 random(7);
    for (std::size_t at = 0; at < size;) {
        const std::size_t n = std::min<std::size_t>(size - at, 1 + random() % largest);
        list.emplace_back(at, n);
        at += n;
    }
    std::shuffle(list.begin(), list.end(), random);
    return list;
}

// Straight into a file of small windows: blocks across many windows' ends, from several threads
// in any order, and the cut at the end.
TEST(MappedOutput, SmallWindowsMakeTheFileFromBlocksInAnyOrder) {
    MemoryDir dir;
    if (!dir.usable()) GTEST_SKIP() << "no memory file system at /dev/shm";
    const std::string content = patterned((3 << 20) + 4321);  // past ten windows of 4 KiB doubling
    const std::string path = dir.path("out.bin");
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    {
        gmf::MappedOutput out(4096);
        ASSERT_TRUE(out.attach(fd));
        gmf::ThreadPool pool(4);
        gmf::TaskGroup group(pool);
        std::atomic<int> failures{0};
        for (const auto& [at, n] : shuffledBlocks(content.size(), 40000))
            group.run([&, at = at, n = n] {
                if (!out.writeAt(at, std::string_view(content).substr(at, n))) ++failures;
            });
        group.wait();
        EXPECT_EQ(failures.load(), 0);
        out.cut(content.size() - 7);
        ASSERT_TRUE(out.finish()) << std::strerror(out.error());
    }
    close(fd);
    EXPECT_TRUE(testing_support::readFile(path) == std::string_view(content).substr(0, content.size() - 7));
}

// The mappings of path in this process, as /proc/self/maps lists them.
int mappingsOf(const std::string& path) {
    const std::string name = std::filesystem::canonical(path).string();
    std::istringstream maps(testing_support::readFile("/proc/self/maps"));
    int count = 0;
    for (std::string line; std::getline(maps, line);)
        if (line.size() >= name.size() && line.compare(line.size() - name.size(), name.size(), name) == 0)
            ++count;
    return count;
}

// A window is unmapped once all its bytes are written, whatever their order, so that a large
// output's pages do not all stay in the process's resident memory; a later write into it (a
// patch) still reaches the file.
TEST(MappedOutput, AWindowFilledIsUnmapped) {
    MemoryDir dir;
    if (!dir.usable()) GTEST_SKIP() << "no memory file system at /dev/shm";
    const std::string content =
        patterned(7 * 4096 + 100);  // windows of 4, 8 and 16 KiB, and part of a fourth
    const std::string path = dir.path("out.bin");
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    {
        gmf::MappedOutput out(4096);
        ASSERT_TRUE(out.attach(fd));
        for (const auto& [at, n] : shuffledBlocks(7 * 4096, 1500))
            ASSERT_TRUE(out.writeAt(at, std::string_view(content).substr(at, n)));
        EXPECT_EQ(mappingsOf(path), 0);
        ASSERT_TRUE(out.writeAt(7 * 4096, std::string_view(content).substr(7 * 4096)));
        EXPECT_EQ(mappingsOf(path), 1);  // the last window, not yet filled
        ASSERT_TRUE(out.writeAt(5000, "patch"));
        ASSERT_TRUE(out.finish()) << std::strerror(out.error());
        EXPECT_EQ(mappingsOf(path), 0);
    }
    close(fd);
    EXPECT_EQ(testing_support::readFile(path), std::string(content).replace(5000, 5, "patch"));
}

TEST(MappedOutput, BlocksFromManyThreadsInAnyOrderMakeTheFile) {
    MemoryDir dir;
    if (!dir.usable()) GTEST_SKIP() << "no memory file system at /dev/shm";
    Workers workers(8);
    // Past two windows, so that blocks reach across their ends; then cut back by a little.
    const std::string content = patterned(2 * gmf::MappedOutput::kWindow + (5 << 20) + 123);
    const std::size_t kept = content.size() - 1000;
    for (const bool cut : {false, true}) {
        const std::string target = dir.path(cut ? "cut.txt" : "whole.txt");
        gmf::AtomicOutputFile file;
        std::string error;
        ASSERT_TRUE(file.open(target, false, error)) << error;
        ASSERT_TRUE(file.writeInParallel(gmf::MappedOutput::kLeastBytes, gmf::workerCount()));
        {
            gmf::PoolWriter writer(
                [&](std::uint64_t at, std::string_view bytes) { return file.writeAt(at, bytes); }, 16, false,
                gmf::workerCount());
            for (const auto& [at, n] : shuffledBlocks(content.size())) {
                gmf::PoolWriter::Block b(new char[n]);
                std::copy_n(content.data() + at, n, b.get());
                writer.write(at, std::move(b), n);
            }
            ASSERT_TRUE(writer.finish());
        }
        if (cut) {
            ASSERT_TRUE(file.resize(kept));
        }
        ASSERT_TRUE(file.commit(error)) << error;
        const std::string written = testing_support::readFile(target);
        EXPECT_EQ(written.size(), cut ? kept : content.size());
        EXPECT_TRUE(written == std::string_view(content).substr(0, written.size()));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path("")),
                                std::filesystem::directory_iterator()),
                  cut ? 2 : 1);  // no temporary file left
    }
}

// A range guarded twice (an old entry not yet cleared over pages mapped anew at its address):
// a fault there marks every entry that holds the address, so the new owner learns of it.
TEST(FaultGuard, AFaultMarksEveryEntryThatHoldsTheAddress) {
    testing_support::TempDir dir;
    const std::string path = dir.path("cut.bin");
    testing_support::writeFile(path, std::string(8192, 'x'));
    const int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    void* p = mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fd, 0);
    ASSERT_NE(p, MAP_FAILED);
    const char* at = static_cast<const char*>(p);
    const int stale = gmf::guardRange(at, 8192, false), fresh = gmf::guardRange(at, 8192, false);
    ASSERT_GE(stale, 0);
    ASSERT_GE(fresh, 0);
    ASSERT_EQ(ftruncate(fd, 0), 0);
    EXPECT_EQ(*static_cast<const volatile char*>(at + 4096), 0);  // a zero page now
    EXPECT_TRUE(gmf::rangeFaulted(fresh));
    EXPECT_TRUE(gmf::rangeFaulted(stale));
    gmf::releaseRange(stale);
    gmf::releaseRange(fresh);
    munmap(p, 8192);
    close(fd);
}

// With every guarded range in use (a batch of many large mapped inputs), a mapped output still
// makes its file: the blocks that no guarded window can take are written at their offsets.
TEST(MappedOutput, NoGuardToBeHadWritesTheBlocksAtTheirOffsets) {
    MemoryDir dir;
    if (!dir.usable()) GTEST_SKIP() << "no memory file system at /dev/shm";
    std::vector<int> taken;
    static const char kSpace[1] = {};
    for (int entry; (entry = gmf::guardRange(kSpace, 1, false)) >= 0;) taken.push_back(entry);
    const std::string content = patterned((1 << 20) + 77);
    const std::string path = dir.path("out.bin");
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    bool finished = false;
    {
        gmf::MappedOutput out(4096);
        ASSERT_TRUE(out.attach(fd));
        for (const auto& [at, n] : shuffledBlocks(content.size(), 40000))
            EXPECT_TRUE(out.writeAt(at, std::string_view(content).substr(at, n)))
                << std::strerror(out.error());
        finished = out.finish();
    }
    for (int entry : taken) gmf::releaseRange(entry);
    close(fd);
    EXPECT_TRUE(finished);
    EXPECT_TRUE(testing_support::readFile(path) == content);
}

// Another program cuts the file short while it is written: the page past its end cannot be had
// (as when the file system is full), and the output fails with the system's reason; the
// target is left as it was.
TEST(MappedOutput, FileCutShortMeanwhileFailsTheOutput) {
    MemoryDir dir;
    if (!dir.usable()) GTEST_SKIP() << "no memory file system at /dev/shm";
    Workers workers(8);
    const std::string target = dir.path("out.txt");
    testing_support::writeFile(target, "before");
    gmf::AtomicOutputFile file;
    std::string error;
    ASSERT_TRUE(file.open(target, false, error)) << error;
    ASSERT_TRUE(file.writeInParallel(gmf::MappedOutput::kLeastBytes, gmf::workerCount()));
    const std::string block = patterned(1 << 20);
    ASSERT_TRUE(file.writeAt(0, block));
    std::string temp;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path("")))
        if (entry.path().filename() != "out.txt") temp = entry.path().string();
    ASSERT_FALSE(temp.empty());
    std::filesystem::resize_file(temp, 0);
    file.writeAt(block.size(), block);  // past the new end: a bus error, caught
    file.writeAt(0, block);
    EXPECT_TRUE(file.failed());
    EXPECT_FALSE(file.commit(error));
    EXPECT_EQ(error, "cannot write " + target + ": " + std::strerror(ENOSPC));
    EXPECT_EQ(testing_support::readFile(target), "before");
    EXPECT_FALSE(std::filesystem::exists(temp));
}

// A small output, too few threads to gain, a file system that is not in memory, or a limit of
// file size or address space (a window reaches past the output): the file is written in order as
// before.
TEST(MappedOutput, OnlyWithThreadsEnoughOnAMemoryFileSystem) {
    MemoryDir dir;
    testing_support::TempDir disk;
    struct statfs fs {};
    const bool diskInMemory = statfs(disk.root().c_str(), &fs) == 0 && fs.f_type == 0x01021994;
    struct Case {
        unsigned workers;
        bool inMemory;
        int limit;  // a resource limit set for the case, or -1
        bool parallel;
        bool whole = false;  // an output given whole
    };
    constexpr unsigned kWhole = gmf::MappedOutput::kThreadsToGainWhole;
    for (const Case c :
         {Case{gmf::MappedOutput::kThreadsToGain - 1, true, -1, false},
          Case{gmf::MappedOutput::kThreadsToGain, true, -1, true}, Case{kWhole - 1, true, -1, false, true},
          Case{kWhole, true, -1, true, true}, Case{16, false, -1, false}, Case{16, true, RLIMIT_FSIZE, false},
          Case{16, true, RLIMIT_AS, false}}) {
        if (c.inMemory ? !dir.usable() : diskInMemory) continue;
        Workers workers(c.workers);
        struct rlimit before {};
        if (c.limit >= 0) {
            ASSERT_EQ(getrlimit(c.limit, &before), 0);
            if (before.rlim_cur != RLIM_INFINITY) continue;  // limited already: seen in the other cases
            struct rlimit large = before;
            large.rlim_cur = RLIM_INFINITY - 1;  // a limit, though none is met (and sanitizers map far)
            ASSERT_EQ(setrlimit(c.limit, &large), 0);
        }
        const std::string target = c.inMemory ? dir.path("out.txt") : disk.path("out.txt");
        gmf::AtomicOutputFile file;
        std::string error;
        ASSERT_TRUE(file.open(target, false, error)) << error;
        EXPECT_FALSE(file.writeInParallel(gmf::MappedOutput::kLeastBytes - 1, gmf::workerCount()))
            << "a small output";
        EXPECT_EQ(file.writeInParallel(gmf::MappedOutput::kLeastBytes, gmf::workerCount(), c.whole),
                  c.parallel)
            << c.workers << (c.inMemory ? " in memory" : " on disk") << ", limit " << c.limit;
        if (c.limit >= 0) setrlimit(c.limit, &before);
        ASSERT_TRUE(file.write("GMA\n"));
        ASSERT_TRUE(file.writeAt(4, "x"));
        ASSERT_TRUE(file.commit(error)) << error;
        EXPECT_EQ(testing_support::readFile(target), "GMA\nx");
    }
}

// Room made ahead of the writes only where it cannot cost the output: on a memory file system,
// for at most half its free space, and under no limit of file size (growing the file past one
// would end the process).
TEST(MappedOutput, RoomMadeBeforehandOnlyWhereItCostsNothing) {
    MemoryDir dir;
    if (!dir.usable()) GTEST_SKIP() << "no memory file system";
    testing_support::TempDir disk;
    struct statfs fs {};
    const bool diskInMemory = statfs(disk.root().c_str(), &fs) == 0 && fs.f_type == 0x01021994;
    struct Case {
        const char* name;
        bool inMemory;
        std::uint64_t size;
        bool limited;
        bool made;
    };
    const std::uint64_t room = std::uint64_t(1) << 20;
    for (const Case c :
         {Case{"in memory", true, room, false, true}, Case{"on disk", false, room, false, false},
          Case{"more than the free space", true, std::uint64_t(1) << 60, false, false},
          Case{"a limit of file size", true, room, true, false}}) {
        SCOPED_TRACE(c.name);
        if (!c.inMemory && diskInMemory) continue;
        struct rlimit before {};
        if (c.limited) {
            ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
            if (before.rlim_cur != RLIM_INFINITY) continue;
            struct rlimit large = before;
            large.rlim_cur = RLIM_INFINITY - 1;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &large), 0);
        }
        const std::string target = c.inMemory ? dir.path("out.gmf") : disk.path("out.gmf");
        gmf::AtomicOutputFile file;
        std::string error;
        ASSERT_TRUE(file.open(target, false, error)) << error;
        const std::atomic<bool> stop{false};
        EXPECT_EQ(file.reserve(c.size, stop), c.made);
        if (c.limited) setrlimit(RLIMIT_FSIZE, &before);
        ASSERT_TRUE(file.write("GMI"));
        ASSERT_TRUE(file.resize(3));
        ASSERT_TRUE(file.commit(error)) << error;
        EXPECT_EQ(testing_support::readFile(target), "GMI");
    }
}

#endif

}  // namespace
