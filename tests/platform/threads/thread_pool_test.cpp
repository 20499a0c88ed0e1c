// The worker pool: every task runs, groups nest without deadlock, a task's exception reaches the
// waiting thread only after the whole group is done; the worker count from the cores the process
// may use, -j and GMF_JOBS.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "front/command_line.h"
#include "platform/threads/thread_pool.h"
#include "tests/support/run.h"

#ifdef __linux__
#include <sched.h>
#endif

namespace {

using testing_support::TempDir;
using testing_support::writeFile;

TEST(ThreadPool, RunsEveryTaskWithAnyNumberOfWorkers) {
    for (unsigned threads : {0u, 1u, 3u}) {
        gmf::ThreadPool pool(threads);
        EXPECT_EQ(pool.concurrency(), threads + 1);
        std::atomic<int> sum{0};
        gmf::TaskGroup group(pool);
        for (int i = 1; i <= 1000; ++i) group.run([&sum, i] { sum += i; });
        group.wait();
        EXPECT_EQ(sum.load(), 500500) << threads << " workers";
        group.wait();  // waiting again, with nothing left, returns at once
    }
}

// Every task of every level runs a group of its own and waits for it: with fewer workers than
// waiting tasks, the waiting threads must run their own groups' tasks.
TEST(ThreadPool, NestedGroupsFinishOnFewWorkers) {
    for (unsigned threads : {0u, 1u, 2u}) {
        gmf::ThreadPool pool(threads);
        std::atomic<int> leaves{0};
        gmf::TaskGroup outer(pool);
        for (int i = 0; i < 8; ++i) {
            outer.run([&] {
                gmf::TaskGroup middle(pool);
                for (int j = 0; j < 8; ++j) {
                    middle.run([&] {
                        gmf::TaskGroup inner(pool);
                        for (int k = 0; k < 8; ++k) inner.run([&] { ++leaves; });
                        inner.wait();
                    });
                }
                middle.wait();
            });
        }
        outer.wait();
        EXPECT_EQ(leaves.load(), 512) << threads << " workers";
    }
}

TEST(ThreadPool, ExceptionReachesTheWaiterAfterEveryTaskFinished) {
    gmf::ThreadPool pool(3);
    std::atomic<int> finished{0};
    gmf::TaskGroup group(pool);
    for (int i = 0; i < 64; ++i) {
        group.run([&finished, i] {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            ++finished;
            if (i % 16 == 5) throw std::runtime_error("task " + std::to_string(i));
        });
    }
    try {
        group.wait();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("task ", 0), 0u);
        EXPECT_EQ(finished.load(), 64);
    }
    // The group is usable again, without the old failure.
    group.run([&finished] { ++finished; });
    EXPECT_NO_THROW(group.wait());
    EXPECT_EQ(finished.load(), 65);
}

// Waiting for one task's flag, in order, as ardune hands its parts out: each returns once its
// flag is set, with or without workers to run the tasks.
TEST(ThreadPool, WaitForOneFlagAtATime) {
    for (unsigned threads : {0u, 2u}) {
        gmf::ThreadPool pool(threads);
        std::atomic<bool> done[12];
        for (auto& d : done) d = false;
        gmf::TaskGroup group(pool);
        for (int i = 0; i < 12; ++i) {
            group.run([&done, i] {
                std::this_thread::sleep_for(std::chrono::microseconds(100 * (12 - i)));
                done[i].store(true);
            });
        }
        for (int i = 0; i < 12; ++i) {
            group.waitFor(done[i]);
            EXPECT_TRUE(done[i].load()) << i;
        }
        group.wait();
    }
}

TEST(ThreadPool, GroupEndingUnwaitedWaitsAndSwallows) {
    gmf::ThreadPool pool(2);
    std::atomic<int> finished{0};
    {
        gmf::TaskGroup group(pool);
        for (int i = 0; i < 16; ++i) {
            group.run([&finished] {
                std::this_thread::sleep_for(std::chrono::microseconds(500));
                ++finished;
                throw std::logic_error("dropped");
            });
        }
    }
    EXPECT_EQ(finished.load(), 16);
}

TEST(WorkerCount, JobsTextIsAWholeNumberInRange) {
    struct Case {
        const char* text;
        std::optional<unsigned> jobs;
    };
    const Case cases[] = {{"1", 1u},
                          {"8", 8u},
                          {"1024", 1024u},
                          {"0", std::nullopt},
                          {"1025", std::nullopt},
                          {"", std::nullopt},
                          {"-2", std::nullopt},
                          {"3x", std::nullopt},
                          {" 3", std::nullopt},
                          {"99999999999999999999", std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(gmf::parseJobs(c.text), c.jobs) << '"' << c.text << '"';
}

void setJobsVariable(const char* value) {
#ifdef _WIN32
    _putenv_s(gmf::kJobsVariable, value ? value : "");
#else
    if (value)
        setenv(gmf::kJobsVariable, value, 1);
    else
        unsetenv(gmf::kJobsVariable);
#endif
}

TEST(WorkerCount, CommandLineThenEnvironment) {
    const gmf::ProgramInfo info{"ardune", "test", false};
    struct Case {
        const char* variable;  // GMF_JOBS, unset when null
        std::vector<std::string> args;
        int status;  // -1: options parsed
        unsigned jobs;
    };
    const Case cases[] = {
        {nullptr, {"ardune", "a", "b"}, -1, 0},
        {nullptr, {"ardune", "-j", "3", "a", "b"}, -1, 3},
        {nullptr, {"ardune", "--jobs=12", "a"}, -1, 12},
        {nullptr, {"ardune", "-j", "0", "a"}, gmf::kExitUsage, 0},
        {nullptr, {"ardune", "-j", "many", "a"}, gmf::kExitUsage, 0},
        {"5", {"ardune", "a", "b"}, -1, 5},
        {"5", {"ardune", "-j", "2", "a", "b"}, -1, 2},
        {"lots", {"ardune", "a"}, gmf::kExitUsage, 0},
        {"lots", {"ardune", "-j", "2", "a"}, -1, 2},  // -j wins; the variable is not looked at
        {"", {"ardune", "a"}, -1, 0},
    };
    for (const Case& c : cases) {
        setJobsVariable(c.variable);
        auto parsed = gmf::parseCommandLine(c.args, info);
        const std::string what = std::string(c.variable ? c.variable : "(unset)") + " " + c.args[1];
        if (c.status >= 0) {
            ASSERT_TRUE(std::holds_alternative<int>(parsed)) << what;
            EXPECT_EQ(std::get<int>(parsed), c.status) << what;
        } else {
            ASSERT_TRUE(std::holds_alternative<gmf::Options>(parsed)) << what;
            EXPECT_EQ(std::get<gmf::Options>(parsed).jobs, c.jobs) << what;
        }
    }
    setJobsVariable(nullptr);
}

TEST(WorkerCount, SetCountOrTheUsableCores) {
    EXPECT_GE(gmf::usableCores(), 1u);
    EXPECT_LE(gmf::usableCores(), std::max(1u, std::thread::hardware_concurrency()));
    gmf::setWorkerCount(7);
    EXPECT_EQ(gmf::workerCount(), 7u);
    gmf::setWorkerCount(0);
    EXPECT_EQ(gmf::workerCount(), gmf::usableCores());
}

#ifdef __linux__
TEST(WorkerCount, AffinityMaskBoundsTheCores) {
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    int first = 0;
    while (!CPU_ISSET(first, &before)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned cores = gmf::detectUsableCores();
    sched_setaffinity(0, sizeof before, &before);
    EXPECT_EQ(cores, 1u);
}
#endif

TEST(WorkerCount, CgroupQuotaFromTheProcessGroupUp) {
    TempDir dir;
    const std::string root = dir.path("fs");
    namespace fs = std::filesystem;
    fs::create_directories(root + "/a/b/c");
    fs::create_directories(root + "/cpu,cpuacct/v1/g");
    writeFile(root + "/cpu.max", "max 100000\n");
    writeFile(root + "/a/cpu.max", "250000 100000\n");  // 2.5 cores: 3
    writeFile(root + "/a/b/cpu.max", "max 100000\n");
    writeFile(root + "/cpu,cpuacct/v1/cpu.cfs_quota_us", "-1\n");
    writeFile(root + "/cpu,cpuacct/v1/cpu.cfs_period_us", "100000\n");
    writeFile(root + "/cpu,cpuacct/v1/g/cpu.cfs_quota_us", "50000\n");
    writeFile(root + "/cpu,cpuacct/v1/g/cpu.cfs_period_us", "100000\n");
    struct Case {
        const char* self;
        std::optional<unsigned> cores;
    };
    const Case cases[] = {
        {"0::/a/b/c\n", 3u},
        {"0::/a\n", 3u},
        {"0::/\n", std::nullopt},
        {"0::/elsewhere\n", std::nullopt},
        {"4:memory:/x\n3:cpu,cpuacct:/v1/g\n", 1u},
        {"3:cpu,cpuacct:/v1\n", std::nullopt},
        {"3:cpu,cpuacct:/v1/g\n0::/a/b\n", 1u},
        {"garbage", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(gmf::cgroupCpuLimit(c.self, root), c.cores) << c.self;
}

}  // namespace
