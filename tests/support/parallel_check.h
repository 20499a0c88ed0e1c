// Large sweeps of number cases against the C library, split over all cores.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

// Sanitized builds run the sweeps with fewer cases.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// Runs check(0 .. count-1) on every core (check returns empty on success, else a description);
// reports how many failed and the first few.
template <class Check>
void expectAllPass(std::uint64_t count, Check check) {
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::mutex lock;
    std::uint64_t failures = 0;
    std::vector<std::string> examples;
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            std::uint64_t localFailures = 0;
            std::vector<std::string> localExamples;
            for (std::uint64_t i = t; i < count; i += threads) {
                std::string mismatch = check(i);
                if (mismatch.empty()) continue;
                ++localFailures;
                if (localExamples.size() < 5) localExamples.push_back(std::move(mismatch));
            }
            const std::lock_guard<std::mutex> guard(lock);
            failures += localFailures;
            for (auto& e : localExamples) examples.push_back(std::move(e));
        });
    }
    for (auto& w : workers) w.join();
    std::string report;
    for (const auto& e : examples) report += "\n  " + e;
    EXPECT_EQ(failures, 0u) << "of " << count << " cases, e.g." << report;
}

}  // namespace testing_support
