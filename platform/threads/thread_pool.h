// The process's one pool of worker threads, and the number of threads work may use.
//
// The pool is made on first use with workerCount() - 1 threads: the thread that waits for a group
// of tasks runs that group's queued tasks itself, so workerCount() threads in all do the work, and
// a task may itself run a group and wait for it (nested use) without deadlock. A thread the
// system refuses is done without; with no worker at all every task runs on the waiting thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace gmf {

// The cores this process may run on: its affinity mask, bounded by a cgroup's CPU quota
// (cpu.max, or cpu.cfs_quota_us) where one is set. At least 1. Asked once; detectUsableCores()
// asks again.
unsigned usableCores();
unsigned detectUsableCores();
// The cores the CPU quotas allow a process whose /proc/self/cgroup reads selfCgroup, with the
// cgroup file systems under root: the smallest quota from its cgroup up, rounded up; nothing
// where no quota is set.
std::optional<unsigned> cgroupCpuLimit(const std::string& selfCgroup, const std::string& root);

// The environment variable that sets the worker count when -j does not.
inline constexpr const char* kJobsVariable = "GMF_JOBS";
inline constexpr unsigned kMaxJobs = 1024;

// A worker count as given to -j or in GMF_JOBS: a whole number from 1 to kMaxJobs, else nothing.
std::optional<unsigned> parseJobs(std::string_view text);

// Sets the worker count (0: the default, usableCores()). Takes effect only before the pool is
// made, that is before the first group of tasks runs.
void setWorkerCount(unsigned count);
// The threads work may use, the waiting thread included: as set, else usableCores().
unsigned workerCount();

class TaskGroup;

class ThreadPool {
public:
    // The process's pool, made on first use.
    static ThreadPool& instance();

    explicit ThreadPool(unsigned threads);
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;
    ~ThreadPool();  // lets the workers finish and joins them

    // Threads working on the pool's tasks: its workers and one waiting thread.
    unsigned concurrency() const { return static_cast<unsigned>(workers_.size()) + 1; }

private:
    friend class TaskGroup;
    void workerLoop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<TaskGroup*> ready_;  // one entry for each task queued in a group
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

// Tasks run on the pool; wait() returns once every one has finished, and then rethrows the first
// exception a task let out (the others are dropped). The destructor waits too, without rethrowing,
// so no task outlives what it refers to.
class TaskGroup {
public:
    explicit TaskGroup(ThreadPool& pool = ThreadPool::instance()) : pool_(pool) {}
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;
    ~TaskGroup();

    void run(std::function<void()> task);
    // Runs the group's queued tasks on this thread and waits for the ones running elsewhere.
    void wait();
    // Runs the group's queued tasks on this thread until done is true, which one of them sets (the
    // others may still run); rethrows nothing.
    void waitFor(const std::atomic<bool>& done);

private:
    friend class ThreadPool;
    void finishWaiting();
    // Runs one task outside the pool's lock and counts it done.
    void execute(std::function<void()>& task, std::unique_lock<std::mutex>& lock);

    ThreadPool& pool_;
    std::deque<std::function<void()>> queued_;  // guarded by the pool's mutex
    std::size_t unfinished_ = 0;                // queued or running
    std::condition_variable done_;
    std::exception_ptr failure_;
};

// Runs job(0) .. job(count - 1) as tasks of the process's worker pool,
// the calling thread among them: as many files at once as the pool has threads (-j N), and a
// large mesh's parts share those threads rather than adding their own.
void runJobs(std::size_t count, const std::function<void(std::size_t)>& job);

}  // namespace gmf
