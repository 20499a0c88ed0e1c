// The mesh work in parts on the process's worker pool.
#pragma once

#include <cstddef>
#include <functional>

namespace gltf {

// Parts of [0, n) for the worker pool: a few for each thread, none smaller than kGrain items;
// one part when n is small.
inline constexpr std::size_t kGrain = 1 << 14;
std::size_t partsFor(std::size_t n);

// Runs work(part, begin, end) for each of parts parts of [0, n), as tasks of the process's worker
// pool with the calling thread among them; a single part on this thread.
void forEachPart(std::size_t parts, std::size_t n,
                 const std::function<void(std::size_t, std::size_t, std::size_t)>& work);

}  // namespace gltf
