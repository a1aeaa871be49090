/*
 * Runs a piece of work a set number of times, timing each run on the steady clock in milliseconds,
 * then sorts the times and prints the median, the 95th percentile and the maximum on one line
 * under the given name.
 */
#pragma once
// Times a piece of work many times and prints its percentiles.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace tessaro::bench {

template <class Work>
void report(const char* name, int rounds, Work work) {
    std::vector<double> ms;
    ms.reserve(rounds);
    for (int i = 0; i < rounds; ++i) {
        auto start = std::chrono::steady_clock::now();
        work();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    // Picks a sorted time by truncated index: with 300 rounds, q = 0.95 gives 0.95 × 299 = 284.05,
    // so index 284, and q = 0.5 gives index 149.
    auto at = [&](double q) { return ms[static_cast<size_t>(q * (ms.size() - 1))]; };
    std::printf("%-40s p50 %8.3f ms   p95 %8.3f ms   max %8.3f ms   (%d rounds)\n", name, at(0.5), at(0.95), ms.back(),
                rounds);
}

}  // namespace tessaro::bench
