#pragma once
// Work handed to the main thread: page calls arrive on the host's threads and main-thread
// commands must run one at a time, in order, on the thread of the event loop.
#include <deque>
#include <functional>
#include <mutex>

namespace tessaro::host {

class MainQueue {
public:
    // wake is called (from any thread) after each post so the event loop looks at the queue.
    explicit MainQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

    void post(std::function<void()> work);
    // Runs everything posted so far, on the calling thread; gives how many ran.
    std::size_t run_pending();

private:
    std::function<void()> wake_;
    std::mutex mutex_;
    std::deque<std::function<void()>> pending_;
};

}  // namespace tessaro::host
