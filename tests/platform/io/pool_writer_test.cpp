// The pool's writer: blocks reach the output whole and once each, in order for an output that
// needs it, side by side for one that takes any order, and a failed write stops the rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/io/pool_writer.h"
#include "platform/threads/thread_pool.h"

namespace {

struct Recorded {
    std::mutex lock;
    std::string bytes;
    std::vector<std::uint64_t> offsets;
    std::atomic<int> inside{0};
    std::atomic<int> mostInside{0};
    std::atomic<int> calls{0};
    std::thread::id lastThread;
    // Set: the first call waits until a second one is going on beside it (or a minute has
    // passed), so that writes that may overlap are seen to, however loaded the machine.
    bool awaitOverlap = false;
    std::condition_variable overlapped;
};

// An output into rec that also counts the calls going on at once; fails from call failAt on.
gmf::PoolWriter::Output recorder(Recorded& rec, int failAt = -1) {
    return [&rec, failAt](std::uint64_t offset, std::string_view bytes) {
        const int now = ++rec.inside;
        int most = rec.mostInside.load();
        while (now > most && !rec.mostInside.compare_exchange_weak(most, now)) {
        }
        const int call = rec.calls++;
        if (rec.awaitOverlap) {
            std::unique_lock lock(rec.lock);
            if (call == 0)
                rec.overlapped.wait_for(lock, std::chrono::minutes(1),
                                        [&] { return rec.mostInside.load() >= 2; });
            else
                rec.overlapped.notify_all();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        {
            std::lock_guard lock(rec.lock);
            if (rec.bytes.size() < offset + bytes.size()) rec.bytes.resize(offset + bytes.size(), '?');
            std::memcpy(rec.bytes.data() + offset, bytes.data(), bytes.size());
            rec.offsets.push_back(offset);
            rec.lastThread = std::this_thread::get_id();
        }
        --rec.inside;
        return failAt < 0 || call < failAt;
    };
}

gmf::PoolWriter::Block blockOf(const std::string& text) {
    gmf::PoolWriter::Block b(new char[text.size() + 1]);
    std::memcpy(b.get(), text.data(), text.size());
    return b;
}

// Any order: as many tasks at once as the pool has threads.
unsigned tasksOf(bool anyOrder) {
    return anyOrder ? gmf::ThreadPool::instance().concurrency() : 1;
}

// Blocks of different sizes, and the whole they make.
std::vector<std::string> blocks(std::string& whole) {
    std::vector<std::string> list;
    for (int k = 0; k < 64; ++k) {
        std::string b(static_cast<std::size_t>(100 + 37 * k), static_cast<char>('A' + k % 26));
        list.push_back(b);
        whole += b;
    }
    return list;
}

TEST(PoolWriter, EveryBlockOnceInOrderOrSideBySide) {
    std::string whole;
    const std::vector<std::string> list = blocks(whole);
    for (const bool anyOrder : {false, true}) {
        for (const std::size_t waiting : {std::size_t(0), std::size_t(3)}) {
            SCOPED_TRACE(std::string(anyOrder ? "any order" : "in order") + ", waiting " +
                         std::to_string(waiting));
            const int threads = static_cast<int>(gmf::ThreadPool::instance().concurrency());
            Recorded rec;
            rec.awaitOverlap = anyOrder && threads >= 2;
            {
                gmf::PoolWriter writer(recorder(rec), waiting, true, tasksOf(anyOrder));
                std::uint64_t offset = 0;
                for (const std::string& b : list) {
                    writer.write(offset, blockOf(b), b.size());
                    offset += b.size();
                }
                ASSERT_TRUE(writer.finish());
            }
            EXPECT_EQ(rec.bytes, whole);
            EXPECT_EQ(rec.offsets.size(), list.size());
            if (!anyOrder) {
                EXPECT_TRUE(std::is_sorted(rec.offsets.begin(), rec.offsets.end()));
                EXPECT_EQ(rec.mostInside.load(), 1);
            }
            EXPECT_LE(rec.mostInside.load(), threads);
            // The tasks of an output in any order overlap.
            if (anyOrder && threads >= 2) {
                EXPECT_GE(rec.mostInside.load(), 2);
            }
        }
    }
}

TEST(PoolWriter, OneBlockIsWrittenAtTheEndOnTheCallingThread) {
    for (const bool anyOrder : {false, true}) {
        Recorded rec;
        gmf::PoolWriter writer(recorder(rec), 4, false, tasksOf(anyOrder));
        writer.write(0, blockOf("GMA\n"), 4);
        EXPECT_EQ(rec.calls.load(), 0);  // held until a second block or finish()
        ASSERT_TRUE(writer.finish());
        EXPECT_EQ(rec.bytes, "GMA\n");
        EXPECT_EQ(rec.lastThread, std::this_thread::get_id());
    }
}

TEST(PoolWriter, AFailedWriteStopsTheRest) {
    std::string whole;
    const std::vector<std::string> list = blocks(whole);
    for (const bool anyOrder : {false, true}) {
        Recorded rec;
        gmf::PoolWriter writer(recorder(rec, 5), 0, true, tasksOf(anyOrder));
        std::uint64_t offset = 0;
        for (const std::string& b : list) {
            writer.write(offset, blockOf(b), b.size());
            offset += b.size();
        }
        EXPECT_FALSE(writer.finish());
        // The sixth fails; the writes already begun by then may end, and nothing is begun after.
        EXPECT_GE(rec.calls.load(), 6);
        EXPECT_LE(rec.calls.load(),
                  6 + static_cast<int>(anyOrder ? gmf::ThreadPool::instance().concurrency() - 1 : 0));
    }
}

}  // namespace
