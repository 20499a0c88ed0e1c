// The floors of the conversions and the cheap process runs for the small-file cost.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench.h"

// Unistd.h need not declare environ, so it is declared here; quickRun passes it on to give the
// child this process's environment.
extern char** environ;

namespace gmf_bench {
namespace {

constexpr long kTmpfsMagic = 0x01021994;

// The sum of the bytes [begin, end), eight at a time.
std::uint64_t sumOf(const unsigned char* bytes, std::size_t begin, std::size_t end) {
    std::uint64_t sum = 0;
    std::size_t i = begin;
    for (; i + 8 <= end; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        sum += word;
    }
    for (; i < end; ++i) sum += bytes[i];
    return sum;
}

// Runs work(part) for each of parts parts, each on a thread of its own (the last on this one).
template <class Work>
void onThreads(unsigned parts, Work work) {
    std::vector<std::thread> threads;
    for (unsigned p = 0; p + 1 < parts; ++p) threads.emplace_back(work, p);
    work(parts - 1);
    for (std::thread& t : threads) t.join();
}

bool onMemoryFileSystem(const std::string& path) {
    const std::string::size_type slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct statfs fs {};
    return statfs(folder.c_str(), &fs) == 0 && static_cast<long>(fs.f_type) == kTmpfsMagic;
}

// The floor that uses every allowed processor the way the programs may: the input mapped (every
// page at once, as the programs map it) and read in parts by all threads at once; on a memory file system the output sized, mapped shared
// and filled in parts by all threads, elsewhere written in 1 MiB blocks in order; then put in
// place as the one-thread floor does.
int runParallelFloor(const std::string& input, const std::string& output, std::uint64_t outputBytes,
                     bool sync) {
    const auto threads = static_cast<unsigned>(std::max<std::size_t>(1, allowedCpus().size()));
    const int in = open(input.c_str(), O_RDONLY);
    struct stat st {};
    if (in < 0 || fstat(in, &st) != 0) {
        std::perror(input.c_str());
        return 1;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    std::uint64_t sum = 0;
    if (size > 0) {
        // Mapped as the programs map their input, every page at once.
        void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, in, 0);
        if (p == MAP_FAILED) {
            std::perror("mmap");
            return 1;
        }
        const auto* bytes = static_cast<const unsigned char*>(p);
        std::vector<std::uint64_t> sums(threads, 0);
        onThreads(threads, [&](unsigned part) {
            sums[part] = sumOf(bytes, size / 8 * part / threads * 8, size / 8 * (part + 1) / threads * 8);
        });
        sum = sumOf(bytes, size / 8 * 8, size);
        for (std::uint64_t s : sums) sum += s;
        munmap(p, size);
    }
    close(in);
    const std::string temp = output + ".floor.tmp";
    const int out = open(temp.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (out < 0) {
        std::perror(temp.c_str());
        return 1;
    }
    const int fill = static_cast<int>(sum & 0x7F) | '0';
    if (outputBytes > 0 && onMemoryFileSystem(temp)) {
        const auto bytes = static_cast<std::size_t>(outputBytes);
        if (ftruncate(out, static_cast<off_t>(bytes)) != 0) {
            std::perror("ftruncate");
            return 1;
        }
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, out, 0);
        if (p == MAP_FAILED) {
            std::perror("mmap");
            return 1;
        }
        auto* to = static_cast<char*>(p);
        constexpr std::size_t kPage = 4096;
        const std::size_t pages = (bytes + kPage - 1) / kPage;
        onThreads(threads, [&](unsigned part) {
            const std::size_t from = pages * part / threads * kPage;
            const std::size_t end = std::min(bytes, pages * (part + 1) / threads * kPage);
            if (end > from) std::memset(to + from, fill, end - from);
        });
        munmap(p, bytes);
    } else {
        constexpr std::size_t kBlock = 1 << 20;
        std::unique_ptr<char[]> block(new char[kBlock]);
        std::memset(block.get(), fill, kBlock);
        for (std::uint64_t left = outputBytes; left > 0;) {
            const std::size_t n = left < kBlock ? static_cast<std::size_t>(left) : kBlock;
            if (write(out, block.get(), n) != static_cast<ssize_t>(n)) {
                std::perror("write");
                return 1;
            }
            left -= n;
        }
    }
    if ((sync && fsync(out) != 0) || close(out) != 0 || std::rename(temp.c_str(), output.c_str()) != 0) {
        std::perror(output.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int runFloor(const std::string& input, const std::string& output, std::uint64_t outputBytes, bool sync,
             bool parallel) {
    if (parallel) return runParallelFloor(input, output, outputBytes, sync);
    // The input as the programs get it: mapped, every page at once, every byte looked at.
    const int in = open(input.c_str(), O_RDONLY);
    struct stat st {};
    if (in < 0 || fstat(in, &st) != 0) {
        std::perror(input.c_str());
        return 1;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    std::uint64_t sum = 0;
    if (size > 0) {
        void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, in, 0);
        if (p == MAP_FAILED) {
            std::perror("mmap");
            return 1;
        }
        const auto* bytes = static_cast<const unsigned char*>(p);
        std::size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            sum += word;
        }
        for (; i < size; ++i) sum += bytes[i];
        munmap(p, size);
    }
    close(in);
    // The output as dd writes it, in blocks of 1 MiB, to a new file put in place of the old one
    // as the programs put theirs.
    const std::string temp = output + ".floor.tmp";
    const int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) {
        std::perror(temp.c_str());
        return 1;
    }
    constexpr std::size_t kBlock = 1 << 20;
    std::unique_ptr<char[]> block(new char[kBlock]);
    std::memset(block.get(), static_cast<int>(sum & 0x7F) | '0', kBlock);
    for (std::uint64_t left = outputBytes; left > 0;) {
        const std::size_t n = left < kBlock ? static_cast<std::size_t>(left) : kBlock;
        if (write(out, block.get(), n) != static_cast<ssize_t>(n)) {
            std::perror("write");
            return 1;
        }
        left -= n;
    }
    if ((sync && fsync(out) != 0) || close(out) != 0 || std::rename(temp.c_str(), output.c_str()) != 0) {
        std::perror(output.c_str());
        return 1;
    }
    return 0;
}

// Returns the wall time in seconds from just before the spawn until the child has been reaped;
// throws if it cannot start or does not exit with 0. argv must not be empty, and argv[0] must be a
// path, since posix_spawn does not search PATH.
double quickRun(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    // The pointers lead into argv's own strings, which must stay unchanged until the spawn. The
    // cast is there because the call takes char* without writing through it.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // posix_spawn returns the error number itself instead of setting errno, hence the test against
    // 0 and not -1.
    const int failed = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) throw std::runtime_error("cannot run " + argv[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) throw std::runtime_error("waitpid failed");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Tested after the clock is read, so the check is not timed. A child killed by a signal counts
    // as failed too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(argv[0] + " failed");
    return seconds;
}

// The CPU numbers the calling thread may run on, in ascending order: a mask of CPUs 0 and 2 gives
// {0, 2}. If the mask cannot be read the result is empty.
std::vector<int> allowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &set)) cpus.push_back(c);
    return cpus;
}

}  // namespace gmf_bench
