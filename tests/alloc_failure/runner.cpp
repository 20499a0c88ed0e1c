// Runs one conversion, as the programs' mains do, with an allocator that fails on request:
//   alloc_fail_runner count     ardune|belmire INPUT OUTPUT  (prints the allocations made, all and
//                                                              off the main thread, at the end)
//   alloc_fail_runner N         ardune|belmire INPUT OUTPUT  (the N-th allocation fails, from 1)
//   alloc_fail_runner thread:N  ardune|belmire INPUT OUTPUT  (the N-th made off the main thread)
// Only the one allocation fails; the ones after it succeed, as they would once memory is freed.
// Questions are answered Yes, so that the conversion goes as far as it can.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#ifdef _WIN32
#include <malloc.h>
#endif

#include "ardune/decompiler.h"
#include "belmire/compiler.h"
#include "front/run_guard.h"
#include "platform/ui/ui_terminal.h"

namespace {

std::atomic<long> allocations{0};
std::atomic<long> offMainAllocations{0};
long failAt = 0;         // 0: none
long failOffMainAt = 0;  // 0: none
std::atomic<bool> armed{false};
std::thread::id mainThread;

void* allocate(std::size_t size, bool throws) {
    if (armed.load(std::memory_order_relaxed)) {
        long n = allocations.fetch_add(1) + 1;
        bool fail = n == failAt;
        if (std::this_thread::get_id() != mainThread)
            fail = offMainAllocations.fetch_add(1) + 1 == failOffMainAt || fail;
        if (fail) {
            if (throws) throw std::bad_alloc();
            return nullptr;
        }
    }
    void* p = std::malloc(size ? size : 1);
    if (!p && throws) throw std::bad_alloc();
    return p;
}

void* allocateAligned(std::size_t size, std::align_val_t align, bool throws) {
    if (armed.load(std::memory_order_relaxed) && allocations.fetch_add(1) + 1 == failAt) {
        if (throws) throw std::bad_alloc();
        return nullptr;
    }
    std::size_t a = static_cast<std::size_t>(align);
#ifdef _WIN32
    void* p = _aligned_malloc(size ? size : 1, a);
#else
    void* p = std::aligned_alloc(a, (size + a - 1) / a * a);
#endif
    if (!p && throws) throw std::bad_alloc();
    return p;
}

void releaseAligned(void* p) {
#ifdef _WIN32
    _aligned_free(p);
#else
    std::free(p);
#endif
}

}  // namespace

void* operator new(std::size_t size) {
    return allocate(size, true);
}
void* operator new[](std::size_t size) {
    return allocate(size, true);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size, false);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size, false);
}
void* operator new(std::size_t size, std::align_val_t a) {
    return allocateAligned(size, a, true);
}
void* operator new[](std::size_t size, std::align_val_t a) {
    return allocateAligned(size, a, true);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    releaseAligned(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    releaseAligned(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    releaseAligned(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    releaseAligned(p);
}

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fputs("usage: alloc_fail_runner count|N|thread:N ardune|belmire INPUT OUTPUT\n", stderr);
        return 2;
    }
    const std::string which = argv[1], program = argv[2];
    bool count = which == "count";
    if (which.rfind("thread:", 0) == 0)
        failOffMainAt = std::atol(which.c_str() + 7);
    else if (!count)
        failAt = std::atol(which.c_str());
    mainThread = std::this_thread::get_id();
    armed = true;
    int status = gmf::statusOf([&] {
        gmf::Options options;
        options.answer = gmf::Answer::Yes;
        gmf::TerminalUi ui({argv[3], argv[4]}, gmf::Answer::Yes);
        return program == "ardune" ? ardune::runArdune(ui, options) : belmire::runBelmire(ui, options);
    });
    armed = false;
    if (count)
        std::printf("allocations: %ld off the main thread: %ld\n", allocations.load(),
                    offMainAllocations.load());
    return status;
}
