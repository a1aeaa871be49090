#pragma once
// One watcher per running instance keeps its windows' taskbar identity up to date.
#include <string>

namespace tessaro::runtime {

// Watches on the calling thread until the instance's WeChat is gone; returns at once when
// another watcher (of any process) holds the instance.
void run_taskbar_watcher(const std::string& id, const std::string& name);

// Starts run_taskbar_watcher on a detached thread unless this process already watches the id.
void spawn_taskbar_watcher(std::string id, std::string name);

}  // namespace tessaro::runtime
