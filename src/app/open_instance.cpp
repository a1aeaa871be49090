/*
 * Opens instances and makes their shortcuts through an OpenSteps table, whose live version
 * forwards to runtime and icon functions. open_instance takes the profile lock first, then reads
 * the store and finds WeChat, and finally hands the held lock to launch. After a successful open,
 * after_instance_opened makes sure an icon file exists and then starts the taskbar watcher, inline
 * or on its own thread. start_instance_blocking chains the two, using a watcher thread.
 */
#include "app/open_instance.h"

#include "icon/instance_icon.h"
#include "runtime/launch.h"
#include "runtime/shortcuts.h"
#include "runtime/taskbar_identity.h"
#include "runtime/taskbar_watcher.h"
#include "runtime/wechat_discovery.h"

namespace tessaro::app {

const OpenSteps& system_open_steps() {
    static const OpenSteps steps{
        .lock_profile = [](std::string_view id) { return runtime::lock_instance_profile(id); },
        .find_wechat = runtime::find_wechat_exe,
        .launch = [](runtime::ProfileLock held, std::string_view id, std::string_view name, const fs::Path& exe) {
            return runtime::launch_instance(std::move(held), id, name, exe);
        },
        .find_icon = runtime::find_instance_icon,
        .refresh_icon = [](const store::Instance& instance) {
            return icon::refresh_instance_icon(instance, runtime::find_wechat_exe);
        },
        .watch_inline = runtime::run_taskbar_watcher,
        .spawn_watcher = runtime::spawn_taskbar_watcher,
    };
    return steps;
}

Status open_instance(std::string_view id, const OpenSteps& steps) {
    // First, so that an open waiting for a deletion of this instance finds it gone, and one waiting
    // for another open finds its WeChat running.
    auto held = steps.lock_profile(id);
    // A lock that cannot be had is reported with kProfileBusy, apart from the plain failures of a
    // missing instance or WeChat.
    if (!held) return fail_with(runtime::kProfileBusy, held.error());
    auto store = store::load_store();
    if (!store) return fail(std::move(store.error()));
    auto instance = store::find_instance(*store, id);
    if (!instance) return fail(std::move(instance.error()));
    auto exe = steps.find_wechat();
    if (!exe) return fail(std::string(kNoWechatToOpen));
    // The lock's ownership passes to launch instead of ending with this function.
    return steps.launch(std::move(*held), (*instance)->id, (*instance)->name, *exe);
}

Status open_instance(std::string_view id) { return open_instance(id, system_open_steps()); }

std::optional<fs::Path> ensure_instance_icon(const store::Instance& instance, const OpenSteps& steps) {
    if (auto existing = steps.find_icon(instance.id)) return existing;
    auto drawn = steps.refresh_icon(instance);
    // A drawing failure is swallowed, and callers go on without an icon.
    if (!drawn) return std::nullopt;
    return *drawn;
}

void after_instance_opened(std::string_view id, bool inline_watch, const OpenSteps& steps) {
    std::string name;
    {
        auto store = store::load_store();
        // A store that cannot be read, or an instance that is gone, ends quietly with no watcher.
        if (!store) return;
        auto instance = store::find_instance(*store, id);
        if (!instance) return;
        // Before the watcher: it takes the AppUserModelID and the window icon from this file.
        ensure_instance_icon(**instance, steps);
        name = (*instance)->name;
    }
    // Only the name outlives the block above; the loaded store is released before either watcher
    // starts.
    if (inline_watch) {
        steps.watch_inline(std::string(id), name);
    } else {
        steps.spawn_watcher(std::string(id), std::move(name));
    }
}

void after_instance_opened(std::string_view id, bool inline_watch) {
    after_instance_opened(id, inline_watch, system_open_steps());
}

Status create_shortcut_body(std::string_view id, const OpenSteps& steps) {
    auto store = store::load_store();
    if (!store) return fail(std::move(store.error()));
    auto instance = store::find_instance(*store, id);
    if (!instance) return fail(std::move(instance.error()));
    auto icon = ensure_instance_icon(**instance, steps);
    // The shortcut is still made when no icon file could be had; icon is then empty.
    return runtime::create_instance_shortcut((*instance)->id, (*instance)->name, icon);
}

Status create_shortcut_body(std::string_view id) { return create_shortcut_body(id, system_open_steps()); }

Status start_instance_blocking(std::string_view id) {
    auto opened = open_instance(id);
    if (opened) after_instance_opened(id, false);
    return opened;
}

}  // namespace tessaro::app
