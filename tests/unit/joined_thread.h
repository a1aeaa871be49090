#pragma once
// A test's own thread, joined however the test leaves its scope. A failed ASSERT returns at once:
// a std::thread still running then would end the whole test program, with every later test unrun.
// Here such an early end first runs `stop`, which must make the body finish (raise what it waits
// for, let its window go), so the join cannot hang either.
#include <functional>
#include <thread>
#include <utility>

namespace tessaro::test {

class JoinedThread {
public:
    template <class Body>
    JoinedThread(Body&& body, std::function<void()> stop)
        : stop_(std::move(stop)), thread_(std::forward<Body>(body)) {}
    ~JoinedThread() {
        if (!thread_.joinable()) return;
        stop_();
        thread_.join();
    }
    JoinedThread(const JoinedThread&) = delete;
    JoinedThread& operator=(const JoinedThread&) = delete;

    // The test's own end, once it has let the body finish.
    void join() { thread_.join(); }

private:
    std::function<void()> stop_;
    std::thread thread_;
};

}  // namespace tessaro::test
