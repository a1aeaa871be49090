#pragma once
// Opening an instance: make sure its WeChat runs, then its icon file and taskbar watcher.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/fs.h"
#include "core/result.h"
#include "runtime/profile_lock.h"
#include "store/store.h"

namespace tessaro::app {

// The runtime and icon work an opening calls on, so its order can be checked without WeChat.
struct OpenSteps {
    // The instance's profile lock, taken before anything of the instance is read.
    std::function<Result<runtime::ProfileLock>(std::string_view id)> lock_profile;
    std::function<std::optional<fs::Path>()> find_wechat;
    // Takes over the held lock (see runtime::launch_instance).
    std::function<Status(runtime::ProfileLock held, std::string_view id, std::string_view name, const fs::Path& exe)>
        launch;
    std::function<std::optional<fs::Path>(std::string_view id)> find_icon;
    std::function<Result<fs::Path>(const store::Instance&)> refresh_icon;
    std::function<void(const std::string& id, const std::string& name)> watch_inline;
    std::function<void(std::string id, std::string name)> spawn_watcher;
};

// WeChat discovery, the launcher, the icon files and the taskbar watchers.
const OpenSteps& system_open_steps();

inline constexpr std::string_view kNoWechatToOpen = "没有找到官方微信，请先在主界面手动选择 Weixin.exe";

// Under the instance's profile lock: loads the store, finds the instance and WeChat, and launches (or
// focuses) it. A lock not had in time gives runtime::kProfileBusy with the reason.
Status open_instance(std::string_view id, const OpenSteps& steps);
Status open_instance(std::string_view id);

// The create_shortcut command: the instance's shortcut with its icon file (made when missing).
Status create_shortcut_body(std::string_view id, const OpenSteps& steps);
Status create_shortcut_body(std::string_view id);

// After a successful open: the icon file, then the watcher (inline in shortcut-launch mode,
// on a thread of its own in window mode). Never fails.
void after_instance_opened(std::string_view id, bool inline_watch, const OpenSteps& steps);
void after_instance_opened(std::string_view id, bool inline_watch);

// The blocking body of start_instance: open, and on success the icon file and a watcher thread.
Status start_instance_blocking(std::string_view id);

// The instance's icon file: the one it has, else a freshly drawn one, else nothing (a drawing
// failure only means no icon).
std::optional<fs::Path> ensure_instance_icon(const store::Instance& instance, const OpenSteps& steps);

}  // namespace tessaro::app
