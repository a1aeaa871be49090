#pragma once
// Shortcut-launch mode: a desktop shortcut's `--launch <id>` opens one instance with no window.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace tessaro::app {

inline constexpr std::string_view kShortcutWithoutId = "快捷方式缺少分身编号，请在Tessaro里重新创建快捷方式";
inline constexpr std::string_view kShortcutOfDeletedInstance = "这个分身已经删除了，桌面上的快捷方式可以直接删掉";

// What the mode does to the outside, so each path can be checked without boxes or WeChat.
struct ShortcutLaunchSteps {
    std::function<Status(std::string_view id)> open;
    // Runs the watcher on this thread: returns when the instance's WeChat has ended.
    std::function<void(std::string_view id)> after_opened;
    std::function<void(std::string_view text)> show_warning;
    std::function<void()> join_notices;
};

// Opens the instance named after the first "--launch", or shows why not; then waits for the
// launch's notice boxes. The process exits with 0 after it, whatever happened.
void run_shortcut_launch(const std::vector<std::string>& args, std::size_t switch_at,
                         const ShortcutLaunchSteps& steps);

// The mode with the real steps; nothing of window mode is created.
void run_shortcut_launch_mode(const std::vector<std::string>& args, std::size_t switch_at);

}  // namespace tessaro::app
