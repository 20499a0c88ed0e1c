#include "platform/io/input_budget.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#ifdef _WIN32
#include "common/windows_headers.h"
#else
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>
#endif

namespace gmf {
namespace {

constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();
// Less than the anonymous memory either program holds before it reads its input (about 100 KB:
// stacks, heap, tables). A control group's limit is never below what its processes hold, so an input
// no larger than this passes that limit, and the limit's files need not be read for it.
constexpr std::uint64_t kHeldBeforeInput = 64 << 10;

#ifndef _WIN32
// The first number in a small file, or kUnlimited when it is absent, "max", or so large that it
// stands for no limit (cgroup v1 writes 2^63 less a page). A fixed buffer: the check must not
// allocate.
std::uint64_t numberInFile(const char* path) {
    std::FILE* f = std::fopen(path, "r");
    if (!f) return kUnlimited;
    unsigned long long v = 0;
    int n = std::fscanf(f, "%llu", &v);
    std::fclose(f);
    return n == 1 && v < (1ULL << 62) ? v : kUnlimited;
}
#endif

}  // namespace

std::uint64_t cgroupMemoryLimit(std::string_view selfCgroup, const char* root) {
#ifdef _WIN32
    (void)selfCgroup;
    (void)root;
    return kUnlimited;
#else
    std::uint64_t limit = kUnlimited;
    while (!selfCgroup.empty()) {
        // hierarchy-ID:controllers:path
        const std::size_t eol = selfCgroup.find('\n');
        const std::string_view line = selfCgroup.substr(0, eol);
        selfCgroup.remove_prefix(eol == std::string_view::npos ? selfCgroup.size() : eol + 1);
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view path = line.substr(second + 1);
        const bool unified = controllers.empty();
        bool memory = false;
        for (std::string_view rest = controllers; !rest.empty();) {
            const std::size_t comma = rest.find(',');
            memory = memory || rest.substr(0, comma) == "memory";
            rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
        }
        if ((!unified && !memory) || path.empty() || path.front() != '/' || path.size() >= 400) continue;
        // The group and every group above it: a parent's limit holds for all below it.
        char group[400];
        path.copy(group, path.size());
        std::size_t length = path.size();
        for (;;) {
            group[length] = 0;
            const char* at = length == 1 ? "" : group;  // the root group: no slash of its own
            char file[512];
            std::uint64_t bound = kUnlimited;
            if (unified) {
                std::snprintf(file, sizeof file, "%s%s/memory.max", root, at);
                const std::uint64_t most = numberInFile(file);
                std::snprintf(file, sizeof file, "%s%s/memory.swap.max", root, at);
                const std::uint64_t swap = numberInFile(file);
                bound = most == kUnlimited || swap == kUnlimited ? most : most + swap;
            } else {
                // With its swap allowance (memsw) where the system accounts for it.
                std::snprintf(file, sizeof file, "%s/memory%s/memory.memsw.limit_in_bytes", root, at);
                bound = numberInFile(file);
                std::snprintf(file, sizeof file, "%s/memory%s/memory.limit_in_bytes", root, at);
                if (bound == kUnlimited) bound = numberInFile(file);
            }
            limit = std::min(limit, bound);
            if (length <= 1) break;
            while (length > 1 && group[length - 1] != '/') --length;
            if (length > 1) --length;  // the parent, without its final slash
        }
    }
    return limit;
#endif
}

namespace {

#ifndef _WIN32
// The process's control groups' memory limit (cgroup v2's memory.max with its swap allowance,
// or v1's memory.limit_in_bytes), its own and those of the groups above it.
std::uint64_t cgroupLimit() {
    std::FILE* f = std::fopen("/proc/self/cgroup", "r");
    if (!f) return kUnlimited;
    char text[4096];
    const std::size_t n = std::fread(text, 1, sizeof text, f);
    std::fclose(f);
    return cgroupMemoryLimit(std::string_view(text, n), "/sys/fs/cgroup");
}
#endif

}  // namespace

namespace {

// Leaves out the control groups' limits when asked: reading them takes more files than the rest of
// a small file's conversion.
std::uint64_t memoryToBeHad([[maybe_unused]] bool groups) {
#ifdef _WIN32
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return kUnlimited;
    // A figure of 0 is no figure: wine has been seen to give one while other threads ask at the
    // same time, which refused a small input as too large.
    std::uint64_t available = kUnlimited;
    if (status.ullAvailVirtual != 0) available = std::min<std::uint64_t>(available, status.ullAvailVirtual);
    if (status.ullTotalPageFile != 0) available = std::min<std::uint64_t>(available, status.ullTotalPageFile);
    return available;
#else
    std::uint64_t available = kUnlimited;
    struct sysinfo info {};
    if (sysinfo(&info) == 0)
        available = (std::uint64_t(info.totalram) + std::uint64_t(info.totalswap)) * info.mem_unit;
    if (groups) available = std::min(available, cgroupLimit());
    rlimit as{};
    if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) {
        // What the limit leaves over the address space in use now.
        std::uint64_t pages = 0;
        if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
            unsigned long long v = 0;
            if (std::fscanf(f, "%llu", &v) == 1) pages = v;
            std::fclose(f);
        }
        const std::uint64_t used = pages * std::uint64_t(sysconf(_SC_PAGESIZE));
        available = std::min<std::uint64_t>(available, as.rlim_cur > used ? as.rlim_cur - used : 0);
    }
    return available;
#endif
}

}  // namespace

std::uint64_t memoryToBeHad() {
    return memoryToBeHad(true);
}

std::string describeBytes(std::uint64_t bytes) {
    static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    double value = double(bytes) / 1024;
    std::size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, value < 10 ? "%.1f %s" : "%.0f %s", value, kUnits[unit]);
    return text;
}

std::optional<std::string> inputTooLarge(std::uint64_t size) {
    return inputTooLarge(size, memoryToBeHad(size > kHeldBeforeInput));
}

std::optional<std::string> inputTooLarge(std::uint64_t size, std::uint64_t available) {
    if (size <= available) return std::nullopt;
    return "the input is " + describeBytes(size) + "; this process can have at most " +
           describeBytes(available) + " of memory, too little to convert it";
}

}  // namespace gmf
