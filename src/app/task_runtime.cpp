#include "app/task_runtime.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <thread>

namespace tessaro::app {
namespace {

std::size_t worker_count() { return std::max(2u, std::thread::hardware_concurrency()); }

boost::asio::thread_pool& workers() {
    static boost::asio::thread_pool pool(worker_count());
    return pool;
}

// Blocking bodies wait on WeChat, disks and icons; more threads than cores keeps previews
// flowing beside a slow launch.
boost::asio::thread_pool& blocking_pool() {
    static boost::asio::thread_pool pool(std::max<std::size_t>(8, 2 * worker_count()));
    return pool;
}

}  // namespace

void spawn_task(std::function<void()> task) { boost::asio::post(workers(), std::move(task)); }
void spawn_blocking(std::function<void()> job) { boost::asio::post(blocking_pool(), std::move(job)); }

}  // namespace tessaro::app
