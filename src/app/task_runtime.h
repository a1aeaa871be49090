#pragma once
// The async runtime behind the worker commands: a worker pool for the tasks and a blocking
// pool for their long bodies. Both start on first use and live until the process ends.
#include <functional>

namespace tessaro::app {

void spawn_task(std::function<void()> task);
void spawn_blocking(std::function<void()> job);

}  // namespace tessaro::app
