#pragma once
// What the instance records and operations ask of the runtime and the icons. One set of functions,
// so tests can put a WeChat that will not stop, a foreign desktop file or a locked profile folder in
// place of the live system without touching anything else.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/fs.h"
#include "core/result.h"
#include "runtime/profile_lock.h"
#include "store/store.h"

namespace tessaro::app {

struct InstanceServices {
    // WeChat discovery and its version folder.
    std::function<std::optional<fs::Path>()> find_wechat;
    std::function<std::optional<std::string>(const fs::Path& program)> wechat_version;
    // The process map: the instance's WeChat is alive now.
    std::function<bool(std::string_view id)> is_running;
    // The profile folder.
    std::function<bool(std::string_view id)> has_account;
    std::function<bool(std::string_view id)> data_exists;
    // Desktop shortcuts.
    std::function<bool(std::string_view id, std::string_view name)> has_own_shortcut;
    std::function<bool(std::string_view id, std::string_view name)> shortcut_name_taken;
    std::function<Status(std::string_view id, std::string_view name, const std::optional<fs::Path>& icon)> create_shortcut;
    std::function<void(std::string_view id, std::string_view name)> remove_shortcut;
    // Starts a taskbar watcher unless this process already watches the id.
    std::function<void(std::string id, std::string name)> spawn_watcher;
    // Icon files.
    std::function<Result<fs::Path>(const store::Instance& instance)> refresh_icon;
    std::function<void(std::string_view id, const std::optional<fs::Path>& keep)> remove_icons;
    // The instance's profile lock (runtime::lock_instance_profile), which a deletion holds throughout.
    std::function<Result<runtime::ProfileLock>(std::string_view id)> lock_profile;
    // Stopping, forgetting and removing what an instance left behind; called with the profile lock held.
    std::function<Status(const std::string& id)> stop_process;
    std::function<void(const std::string& id)> forget_pid;
    // Nothing when the folder is gone; else the notice that it was queued for a later clean-up.
    std::function<std::optional<std::string>(std::string_view id)> delete_profile;
    std::function<std::string()> now_text;
};

// The live system's functions.
const InstanceServices& system_services();

}  // namespace tessaro::app
