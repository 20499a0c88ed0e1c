// How much memory this process can still have, and the one check every input goes through
// before it is read: an input larger than that cannot be converted, and saying so at once is
// better than an allocation failure half-way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gmf {

// The bytes this process can still allocate: the smallest of the system's memory (physical and
// swap, or the commit limit), the memory limits of its control groups, and what its
// address-space limit leaves. Nothing is allocated to find out.
std::uint64_t memoryToBeHad();

// The memory limit of the control groups that selfCgroup (as /proc/self/cgroup reads) names
// under root (/sys/fs/cgroup): the smallest of cgroup v2's memory.max (with memory.swap.max) and
// v1's memory.limit_in_bytes (memory.memsw.limit_in_bytes where there is one) of each group and
// every group above it; UINT64_MAX when there is none. Allocates nothing.
std::uint64_t cgroupMemoryLimit(std::string_view selfCgroup, const char* root);

// A byte count for people: "100 GB", "1.5 MB", "512 bytes" (units of 1024).
std::string describeBytes(std::uint64_t bytes);

// The reason an input of size bytes cannot be converted ("the input is 100 GB; ..."), or nothing
// when it fits in available (memoryToBeHad() unless given; for an input of at most 64 KiB without
// the control groups' limits, which no process can be under with less than that already held).
std::optional<std::string> inputTooLarge(std::uint64_t size);
std::optional<std::string> inputTooLarge(std::uint64_t size, std::uint64_t available);

}  // namespace gmf
