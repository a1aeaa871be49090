/*
 * Finds the launch switch in the argument list and the instance id that follows it.
 */
#include "app/mode_choice.h"

namespace tessaro::app {

std::optional<std::size_t> find_launch_switch(const std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size(); ++i)
        if (args[i] == "--launch") return i;
    return std::nullopt;
}

std::optional<std::string> launch_id(const std::vector<std::string>& args, std::size_t switch_at) {
    // Example: {"app", "--launch"} with the switch at 1 has no id.
    if (switch_at + 1 < args.size()) return args[switch_at + 1];
    return std::nullopt;
}

}  // namespace tessaro::app
