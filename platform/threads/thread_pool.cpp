#include "platform/threads/thread_pool.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include "common/windows_headers.h"
#else
#include <sched.h>
#endif

namespace gmf {
namespace {

// The whole of a small file, or nothing.
std::optional<std::string> readSmallFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The cores a CPU quota of quota microseconds each period allows, rounded up; nothing without a
// quota.
std::optional<unsigned> quotaCores(long long quota, long long period) {
    if (quota <= 0 || period <= 0) return std::nullopt;
    return static_cast<unsigned>(std::max<long long>(1, (quota + period - 1) / period));
}

unsigned affinityCores() {
#ifdef _WIN32
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        unsigned n = 0;
        for (; process != 0; process &= process - 1) ++n;
        return n;
    }
#elif defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

std::atomic<unsigned> chosenCount{0};

}  // namespace

std::optional<unsigned> cgroupCpuLimit(const std::string& selfCgroup, const std::string& root) {
    std::optional<unsigned> cores;
    auto bound = [&](std::optional<unsigned> c) {
        if (c && (!cores || *c < *cores)) cores = c;
    };
    std::istringstream lines(selfCgroup);
    std::string line;
    while (std::getline(lines, line)) {
        // hierarchy-ID:controllers:path
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        std::string path = line.substr(second + 1);
        const bool unified = controllers.empty();
        std::string base = root;
        if (!unified) {
            std::istringstream names(controllers);
            std::string name;
            bool cpu = false;
            while (std::getline(names, name, ','))
                if (name == "cpu") cpu = true;
            if (!cpu) continue;
            base += "/" + controllers;
        }
        for (;;) {
            if (unified) {
                if (auto max = readSmallFile(base + path + "/cpu.max")) {
                    std::istringstream fields(*max);
                    std::string quota;
                    long long period = 0;
                    if (fields >> quota >> period && quota != "max")
                        bound(quotaCores(std::atoll(quota.c_str()), period));
                }
            } else {
                auto quota = readSmallFile(base + path + "/cpu.cfs_quota_us");
                auto period = readSmallFile(base + path + "/cpu.cfs_period_us");
                if (quota && period)
                    bound(quotaCores(std::atoll(quota->c_str()), std::atoll(period->c_str())));
            }
            if (path.empty() || path == "/") break;
            const std::size_t slash = path.rfind('/');
            path = slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
        }
    }
    return cores;
}

unsigned detectUsableCores() {
    unsigned n = affinityCores();
#ifdef __linux__
    if (std::optional<std::string> self = readSmallFile("/proc/self/cgroup"))
        if (std::optional<unsigned> quota = cgroupCpuLimit(*self, "/sys/fs/cgroup")) n = std::min(n, *quota);
#endif
    return std::max(1u, n);
}

unsigned usableCores() {
    static const unsigned cores = detectUsableCores();
    return cores;
}

std::optional<unsigned> parseJobs(std::string_view text) {
    unsigned value = 0;
    const char* end = text.data() + text.size();
    auto [at, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || at != end || text.empty() || value < 1 || value > kMaxJobs) return std::nullopt;
    return value;
}

void setWorkerCount(unsigned count) {
    chosenCount.store(count, std::memory_order_relaxed);
}

unsigned workerCount() {
    const unsigned chosen = chosenCount.load(std::memory_order_relaxed);
    return chosen != 0 ? chosen : usableCores();
}

ThreadPool& ThreadPool::instance() {
    static ThreadPool pool(workerCount() - 1);
    return pool;
}

ThreadPool::ThreadPool(unsigned threads) {
    try {
        for (unsigned k = 0; k < threads; ++k) workers_.emplace_back([this] { workerLoop(); });
    } catch (...) {
        // No thread to be had (the system refused one, or its memory): the pool works with the
        // ones it has.
    }
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
}

void ThreadPool::workerLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return !ready_.empty() || stopping_; });
        if (ready_.empty()) return;
        TaskGroup* group = ready_.front();
        ready_.pop_front();
        // The group's own waiting thread may have run the task already.
        if (group->queued_.empty()) continue;
        std::function<void()> task = std::move(group->queued_.front());
        group->queued_.pop_front();
        group->execute(task, lock);
    }
}

TaskGroup::~TaskGroup() {
    finishWaiting();
}

void TaskGroup::run(std::function<void()> task) {
    {
        std::lock_guard lock(pool_.mutex_);
        queued_.push_back(std::move(task));
        ++unfinished_;
        pool_.ready_.push_back(this);
    }
    pool_.wake_.notify_one();
}

void TaskGroup::execute(std::function<void()>& task, std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    std::exception_ptr failure;
    try {
        task();
    } catch (...) {
        failure = std::current_exception();
    }
    task = nullptr;  // what the task holds goes before the group may end
    lock.lock();
    if (failure && !failure_) failure_ = std::move(failure);
    --unfinished_;
    done_.notify_all();  // for wait(), and for waitFor() whose flag this task may have set
}

void TaskGroup::waitFor(const std::atomic<bool>& done) {
    std::unique_lock lock(pool_.mutex_);
    while (!done.load(std::memory_order_acquire)) {
        if (!queued_.empty()) {
            std::function<void()> task = std::move(queued_.front());
            queued_.pop_front();
            execute(task, lock);
        } else {
            done_.wait(lock);
        }
    }
}

void TaskGroup::finishWaiting() {
    std::unique_lock lock(pool_.mutex_);
    for (;;) {
        if (!queued_.empty()) {
            std::function<void()> task = std::move(queued_.front());
            queued_.pop_front();
            execute(task, lock);
        } else if (unfinished_ == 0) {
            break;
        } else {
            done_.wait(lock);
        }
    }
    // Entries for tasks this thread ran itself: no worker may find the group once it is gone.
    std::erase(pool_.ready_, this);
}

void TaskGroup::wait() {
    finishWaiting();
    std::exception_ptr failure;
    {
        std::lock_guard lock(pool_.mutex_);
        failure = std::exchange(failure_, nullptr);
    }
    if (failure) std::rethrow_exception(failure);
}

void runJobs(std::size_t count, const std::function<void(std::size_t)>& job) {
    TaskGroup group;
    for (std::size_t i = 0; i < count; ++i) group.run([&job, i] { job(i); });
    group.wait();
}

}  // namespace gmf
