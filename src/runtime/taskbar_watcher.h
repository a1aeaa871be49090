#pragma once
// One watcher per running instance keeps its windows' taskbar identity up to date.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/taskbar_identity.h"

namespace tessaro::runtime {

// Watches on the calling thread until the instance's WeChat is gone; returns at once when
// another watcher (of any process) holds the instance.
void run_taskbar_watcher(const std::string& id, const std::string& name);

// Starts run_taskbar_watcher on a detached thread unless this process already watches the id.
void spawn_taskbar_watcher(std::string id, std::string name);

// The body of that thread: the watcher, then the id leaves watched_instances.
void taskbar_watcher_thread_main(std::string id, std::string name);

// The ids this process runs a watcher thread for (in the order they were started).
std::vector<std::string> watched_instances();

// The named mutex that keeps one watcher per instance across the program's processes.
std::string taskbar_watcher_mutex_name(const std::string& id);

// The pause after a pass: 300 ms while fewer than 30 whole seconds have passed since the watcher
// started, 1.5 s after that.
std::chrono::milliseconds watcher_pause(std::chrono::steady_clock::duration elapsed);

// What a watcher's passes reach outside the process map, replaceable in tests.
struct WatchSteps {
    std::function<bool(std::uint32_t pid)> is_alive;
    std::function<void(std::chrono::milliseconds)> sleep;
    std::function<std::chrono::steady_clock::time_point()> now;
    TaskbarWindowOps windows;
};
WatchSteps system_watch_steps();

// The passes, without the cross-process claim: each reads the instance's process-map entry and
// applies the identity to its windows, until the entry is gone or its process is no longer a live
// WeChat.
void watch_instance(const std::string& id, const std::string& name, const WatchSteps& steps);

}  // namespace tessaro::runtime
