// Placeholder until the taskbar identity lands.
#include "runtime/taskbar_identity.h"
#include "runtime/taskbar_watcher.h"

namespace tessaro::runtime {

// No icon file is ever found, so the app id never carries a stamp, and neither watcher function
// starts anything.
std::optional<fs::Path> find_instance_icon(std::string_view) { return std::nullopt; }
std::string instance_app_id(std::string_view id) { return "Ostrell.Tessaro." + std::string(id); }
void run_taskbar_watcher(const std::string&, const std::string&) {}
void spawn_taskbar_watcher(std::string, std::string) {}

}  // namespace tessaro::runtime
