// The mesh work in parts on the process's worker pool.
#include "gltf/parts.h"

#include <algorithm>

#include "platform/threads/thread_pool.h"

namespace gltf {

std::size_t partsFor(std::size_t n) {
    const std::size_t most = std::size_t(gmf::workerCount()) * 4;
    return std::max<std::size_t>(1, std::min(most, n / kGrain));
}

void forEachPart(std::size_t parts, std::size_t n,
                 const std::function<void(std::size_t, std::size_t, std::size_t)>& work) {
    if (parts <= 1) {
        work(0, 0, n);
        return;
    }
    gmf::TaskGroup group;
    for (std::size_t p = 0; p < parts; ++p)
        group.run([&work, p, parts, n] { work(p, n * p / parts, n * (p + 1) / parts); });
    group.wait();
}

}  // namespace gltf
