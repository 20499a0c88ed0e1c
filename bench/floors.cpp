// The floors of the conversions and the cheap process runs for the small-file cost.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench.h"

// Unistd.h need not declare environ, so it is declared here; quickRun passes it on to give the
// child this process's environment.
extern char** environ;

namespace gmf_bench {

// Reads the whole input and writes outputBytes bytes of filler, with no conversion between.
// Returns 0, or 1 once a failed step has been reported on stderr. With sync the time to reach the
// disk is part of the work.
int runFloor(const std::string& input, const std::string& output, std::uint64_t outputBytes, bool sync) {
    // The input as the programs get it: mapped, every page at once, every byte looked at.
    const int in = open(input.c_str(), O_RDONLY);
    struct stat st {};
    if (in < 0 || fstat(in, &st) != 0) {
        std::perror(input.c_str());
        return 1;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    std::uint64_t sum = 0;
    // mmap refuses a length of zero, so an empty input skips the mapping and leaves sum at 0.
    if (size > 0) {
        void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, in, 0);
        if (p == MAP_FAILED) {
            std::perror("mmap");
            return 1;
        }
        const auto* bytes = static_cast<const unsigned char*>(p);
        std::size_t i = 0;
        // Eight bytes at a time, through memcpy so that the word need not be aligned. For 20 bytes
        // this loop takes offsets 0 and 8, and the next one adds bytes 16 to 19.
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
    // The filler depends on sum, so the compiler cannot drop the reading loops. OR with '0' (0x30)
    // keeps the byte within 0x30 to 0x7F: a sum of 5 gives '5', 0x41 gives 0x71.
    std::memset(block.get(), static_cast<int>(sum & 0x7F) | '0', kBlock);
    for (std::uint64_t left = outputBytes; left > 0;) {
        // The last block may be short: 2.5 MiB goes out as 1 MiB, 1 MiB and 512 KiB. With
        // outputBytes at 0 nothing is written and the file stays empty.
        const std::size_t n = left < kBlock ? static_cast<std::size_t>(left) : kBlock;
        if (write(out, block.get(), n) != static_cast<ssize_t>(n)) {
            std::perror("write");
            return 1;
        }
        left -= n;
    }
    // The order matters: data is flushed while the descriptor is open, and the rename comes last,
    // so the output name is not replaced unless the steps before it succeeded.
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
