#pragma once
// Which way the process runs, from its arguments (program path first).
#include <optional>
#include <string>
#include <vector>

namespace tessaro::app {

// Position of the first argument that is exactly "--launch" (shortcut-launch mode), or none
// (window mode). Byte for byte: another letter case or anything appended does not count.
std::optional<std::size_t> find_launch_switch(const std::vector<std::string>& args);

// The instance id after the switch, when there is one.
std::optional<std::string> launch_id(const std::vector<std::string>& args, std::size_t switch_at);

}  // namespace tessaro::app
