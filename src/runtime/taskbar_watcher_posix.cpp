#include "runtime/taskbar_watcher.h"

namespace tessaro::runtime {

// WeChat never runs here, so the first pass ends the watcher.
void run_taskbar_watcher(const std::string& id, const std::string& name) {
    watch_instance(id, name, system_watch_steps());
}

}  // namespace tessaro::runtime
