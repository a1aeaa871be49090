/*
 * Work posted from any thread is swapped out under the mutex and run outside it, so work may post
 * more, which waits for the next run_pending.
 */
#include "host/main_queue.h"

namespace tessaro::host {

void MainQueue::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(work));
    }
    if (wake_) wake_();
}

std::size_t MainQueue::run_pending() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(pending_);
    }
    for (auto& work : batch) work();
    return batch.size();
}

}  // namespace tessaro::host
