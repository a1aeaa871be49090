/*
 * Checks that ProcessLock::acquire on a file admits one holder at a time. A waiter whose bound
 * runs out gets an error that lock_timed_out recognizes, while file system failures are told apart
 * from timeouts. Destroying the holder lets the next acquire through.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/process_lock.h"
#include "test_env.h"

namespace tessaro::fs {
namespace {

using namespace std::chrono_literals;

TEST(ProcessLock, ExcludesASecondHolderUntilReleasedAndReportsATimeout) {
    test::TempDir dir;
    Path file = dir.path() / "state.lock";
    auto first = ProcessLock::acquire(file, 1s);
    ASSERT_TRUE(first.has_value());
    // A second acquire from the same process is refused as well, not only one from another
    // process.
    auto second = ProcessLock::acquire(file, 30ms);
    ASSERT_FALSE(second.has_value());
    EXPECT_TRUE(lock_timed_out(second.error()));
    { auto released = std::move(*first); }
    EXPECT_TRUE(ProcessLock::acquire(file, 1s).has_value());
}

TEST(ProcessLock, AFolderThatIsNotThereIsASystemErrorNotATimeout) {
    test::TempDir dir;
    auto lock = ProcessLock::acquire(dir.path() / "missing" / "state.lock", 30ms);
    ASSERT_FALSE(lock.has_value());
    EXPECT_FALSE(lock_timed_out(lock.error()));
}

TEST(ProcessLock, HoldersTakeTurnsSoNoReadModifyWriteIsLost) {
    test::TempDir dir;
    Path file = dir.path() / "count.lock";
    int counter = 0;  // guarded by the lock alone
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                auto lock = ProcessLock::acquire(file, 60s);
                ASSERT_TRUE(lock.has_value());
                // Reading, yielding, then writing leaves room for another thread to step in
                // between; only the lock keeps every increment, so 4 threads times 50 must give
                // 200.
                int seen = counter;
                std::this_thread::yield();
                counter = seen + 1;
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(counter, 200);
}

}  // namespace
}  // namespace tessaro::fs
