/*
 * Supplies the live-system InstanceServices, one table whose entries forward to runtime, icon and
 * clock functions, so code that takes an InstanceServices can be handed a test table instead. The
 * table is a function-local static: it is built on the first call and shared by every later caller
 * through the returned reference. Most entries are lambdas that only adapt parameter types, while
 * spawn_watcher and remove_icons point at their functions directly.
 */
#include "app/instance_services.h"

#include "app/now_text.h"
#include "icon/instance_icon.h"
#include "runtime/process_map.h"
#include "runtime/profile_lock.h"
#include "runtime/profile_cleanup.h"
#include "runtime/profile_status.h"
#include "runtime/shortcuts.h"
#include "runtime/stop_instance.h"
#include "runtime/taskbar_watcher.h"
#include "runtime/version_dirs.h"
#include "runtime/wechat_discovery.h"

namespace tessaro::app {

const InstanceServices& system_services() {
    static const InstanceServices services{
        .find_wechat = [] { return runtime::find_wechat_exe(); },
        .wechat_version = [](const fs::Path& program) { return runtime::detect_wechat_version(program); },
        .is_running = [](std::string_view id) { return runtime::is_instance_running(id); },
        .has_account = [](std::string_view id) { return runtime::profile_has_account(id); },
        .data_exists = [](std::string_view id) { return runtime::profile_data_exists(id); },
        .has_own_shortcut = [](std::string_view id, std::string_view name) { return runtime::has_own_shortcut(id, name); },
        .shortcut_name_taken =
            [](std::string_view id, std::string_view name) { return runtime::shortcut_name_taken(id, name); },
        .create_shortcut =
            [](std::string_view id, std::string_view name, const std::optional<fs::Path>& icon) {
                return runtime::create_instance_shortcut(id, name, icon);
            },
        .remove_shortcut = [](std::string_view id, std::string_view name) { runtime::remove_instance_shortcut(id, name); },
        .spawn_watcher = runtime::spawn_taskbar_watcher,
        .refresh_icon =
            [](const store::Instance& instance) {
                // The icon refresher gets its own WeChat finder rather than this table's
                // find_wechat, so replacing find_wechat in a test does not reach it.
                return icon::refresh_instance_icon(instance, [] { return runtime::find_wechat_exe(); });
            },
        .remove_icons = icon::remove_old_instance_icons,
        .lock_profile = [](std::string_view id) { return runtime::lock_instance_profile(id); },
        .stop_process = [](const std::string& id) { return runtime::stop_instance_process(id); },
        .forget_pid = [](const std::string& id) { (void)runtime::forget_instance_pid(id); },
        .delete_profile = [](std::string_view id) { return runtime::delete_instance_profile(id); },
        .now_text = [] { return now_text(); },
    };
    return services;
}

}  // namespace tessaro::app
