#pragma once
// Shortcut-launch mode: a desktop shortcut's `--launch <id>` opens one instance with no window.
#include <cstddef>
#include <string>
#include <vector>

namespace tessaro::app {

// Returns when the instance's WeChat has ended or a message box was closed; the process then
// exits with 0 whatever happened.
void run_shortcut_launch_mode(const std::vector<std::string>& args, std::size_t switch_at);

}  // namespace tessaro::app
