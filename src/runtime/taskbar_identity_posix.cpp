/*
 * Gives platforms without windows taskbar operations that find no windows and change nothing, and
 * reads this program's path from the /proc/self/exe link.
 */
#include <filesystem>
#include <system_error>

#include "runtime/taskbar_identity.h"

namespace tessaro::runtime {

// No windows here: nothing to find, nothing to change.
std::vector<WindowId> process_top_level_windows(std::uint32_t) { return {}; }

TaskbarWindowOps system_taskbar_window_ops() {
    // Property writes report no store and icon sends report success, so no window would ever be
    // owed an icon.
    return {
        process_top_level_windows,
        [](WindowId, const std::vector<WindowProperty>&) { return false; },
        [](WindowId, const IconPair&) { return true; },
        [](const fs::Path&) { return std::optional<IconPair>{}; },
    };
}

std::optional<fs::Path> own_program_path() {
    std::error_code error;
    // When the link cannot be read, the result is nothing rather than an empty path.
    fs::Path path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return path;
}

}  // namespace tessaro::runtime
