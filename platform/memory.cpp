#include "platform/memory.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>
#endif

namespace gmf {
namespace {

constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();

#ifndef _WIN32
// The first number in a small file, or kUnlimited when it is absent or "max". A fixed buffer:
// the check must not allocate.
std::uint64_t numberInFile(const char* path) {
    std::FILE* f = std::fopen(path, "r");
    if (!f) return kUnlimited;
    unsigned long long v = 0;
    int n = std::fscanf(f, "%llu", &v);
    std::fclose(f);
    return n == 1 ? v : kUnlimited;
}

// The control group's memory.max (cgroup v2), with its swap allowance; the limits of the groups
// above it are at least as large and not looked at.
std::uint64_t cgroupLimit() {
    std::FILE* f = std::fopen("/proc/self/cgroup", "r");
    if (!f) return kUnlimited;
    char line[512];
    char group[400] = "";
    while (std::fgets(line, sizeof line, f)) {
        if (line[0] == '0' && line[1] == ':' && line[2] == ':') {
            std::sscanf(line + 3, "%399[^\n]", group);
            break;
        }
    }
    std::fclose(f);
    if (group[0] != '/') return kUnlimited;
    char path[512];
    std::snprintf(path, sizeof path, "/sys/fs/cgroup%s/memory.max", group[1] ? group : "");
    std::uint64_t memory = numberInFile(path);
    if (memory == kUnlimited) return kUnlimited;
    std::snprintf(path, sizeof path, "/sys/fs/cgroup%s/memory.swap.max", group[1] ? group : "");
    std::uint64_t swap = numberInFile(path);
    return swap == kUnlimited ? memory : memory + swap;
}
#endif

}  // namespace

std::uint64_t memoryToBeHad() {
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
    available = std::min(available, cgroupLimit());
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
    return inputTooLarge(size, memoryToBeHad());
}

std::optional<std::string> inputTooLarge(std::uint64_t size, std::uint64_t available) {
    if (size <= available) return std::nullopt;
    return "the input is " + describeBytes(size) + "; this process can have at most " +
           describeBytes(available) + " of memory, too little to convert it";
}

}  // namespace gmf
