/*
 * Gives each instance's WeChat windows a taskbar identity of their own: an AppUserModelID made
 * from the instance id and, when the icons folder holds a matching .ico, the part of its stem
 * after the last dash, plus a relaunch command, a display name and the icon. find_instance_icon
 * picks the file, instance_app_id_for derives the id, and apply_taskbar_identity compares both
 * with what TaskbarIdentity remembers, reloading icons only when the file path changes. Per window
 * it records what was applied and which icon sets failed, so repeated passes touch only new
 * windows or windows whose icon in force changed.
 */
#include "runtime/taskbar_identity.h"

#include <filesystem>

#include "core/text.h"
#include "runtime/path_text.h"
#include "store/store.h"

namespace tessaro::runtime {
namespace {

constexpr std::string_view kAppIdPrefix = "Ostrell.Tessaro.";

// The file name as UTF-8, or nothing when it is not valid Unicode.
std::optional<std::string> utf8_name(const fs::Path& name) {
    try {
        std::string text = fs::to_utf8(name);
        if (is_valid_utf8(text)) return text;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

}  // namespace

std::optional<fs::Path> find_instance_icon(std::string_view id) {
    auto data = store::app_data_dir();
    if (!data) return std::nullopt;
    std::string prefix = std::string(id) + "-";  // keeps tq1 from taking tq10's file
    auto entries = fs::list_folder(*data / "icons");
    if (!entries) return std::nullopt;
    // The first match in listing order wins, so with two files for one id the order list_folder
    // gives decides.
    for (const auto& entry : *entries) {
        if (!entry.exact_name) continue;  // not valid Unicode
        fs::Path path = *data / "icons" / fs::from_utf8(entry.name);
        if (path.extension() != fs::Path(".ico")) continue;  // exactly "ico", letter case included
        if (entry.name.starts_with(prefix)) return path;
    }
    return std::nullopt;
}

std::string instance_app_id_for(std::string_view id, const std::optional<fs::Path>& icon) {
    std::string app_id = std::string(kAppIdPrefix) + std::string(id);
    if (!icon) return app_id;
    auto stem = utf8_name(icon->stem());
    if (!stem) return app_id;
    size_t dash = stem->rfind('-');
    // Example: id tq1 with icons/tq1-blue.ico gives Ostrell.Tessaro.tq1.blue; a stem without a
    // dash is appended whole, so a changed icon file gives a new id.
    return app_id + "." + (dash == std::string::npos ? *stem : stem->substr(dash + 1));
}

std::string instance_app_id(std::string_view id) { return instance_app_id_for(id, find_instance_icon(id)); }

std::string relaunch_command(const std::optional<fs::Path>& program, std::string_view id) {
    // Empty when the program's own path is unknown; the quotes keep a path with spaces as one
    // argument.
    if (!program) return {};
    return "\"" + path_text(*program) + "\" --launch " + std::string(id);
}

TaskbarIdentity new_taskbar_identity(std::string_view id, std::string_view name) {
    TaskbarIdentity identity;
    identity.id = id;
    identity.name = name;
    identity.app_id = instance_app_id(id);
    identity.relaunch_command = relaunch_command(own_program_path(), id);
    return identity;
}

std::vector<WindowProperty> identity_properties(const TaskbarIdentity& identity) {
    std::vector<WindowProperty> values{
        {AppModelProperty::relaunch_command, identity.relaunch_command},
        {AppModelProperty::relaunch_display_name, identity.name},
    };
    // The icon is named as a resource with index 0 of the .ico file.
    if (identity.icon) values.push_back({AppModelProperty::relaunch_icon_resource, identity.icon->path + ",0"});
    values.push_back({AppModelProperty::id, identity.app_id});
    return values;
}

void apply_taskbar_identity(TaskbarIdentity& identity, std::uint32_t pid, const TaskbarWindowOps& ops) {
    auto file = find_instance_icon(identity.id);
    std::optional<std::string> path;
    if (file) path = fs::to_utf8(*file);

    bool recompute = false;
    if (!path) {
        // The id needs rebuilding only if an icon was cached, since only then did it carry an icon
        // suffix.
        recompute = identity.icon.has_value();
        identity.icon.reset();
    } else if (!identity.icon || identity.icon->path != *path) {
        // A new or changed file, or the last load failed: load again.
        identity.icon.reset();
        if (auto icons = ops.load_icons(*file)) identity.icon = CachedIcon{*path, *icons};
        recompute = true;
    }
    // Done once per change, before any window is set, so every window in this pass gets the same
    // id.
    if (recompute) identity.app_id = instance_app_id_for(identity.id, file);

    std::optional<std::string> in_force;
    if (identity.icon) in_force = identity.icon->path;
    std::vector<WindowProperty> values;
    for (WindowId window : ops.windows_of(pid)) {
        auto known = identity.applied.find(window);
        // Nothing and nothing count as equal, so a window done while no icon exists is not touched
        // again until one appears.
        if (known != identity.applied.end() && known->second == in_force) continue;
        auto owed = identity.icons_owed.find(window);
        // Properties are skipped only when an earlier pass already sent them for this icon and
        // just the icon set failed.
        if (owed == identity.icons_owed.end() || owed->second != in_force) {
            // Built at most once per pass, and only when some window needs it.
            if (values.empty()) values = identity_properties(identity);
            // A window without a property store still gets its icon, and is not tried again until
            // the icon in force changes.
            (void)ops.set_properties(window, values);
        }
        if (identity.icon && !ops.set_icons(window, identity.icon->icons)) {
            identity.icons_owed[window] = identity.icon->path;  // tried again on the next pass
            continue;
        }
        identity.icons_owed.erase(window);
        identity.applied[window] = in_force;
    }
}

void apply_taskbar_identity(TaskbarIdentity& identity, std::uint32_t pid) {
    // Built on the first call and shared by every later pass.
    static const TaskbarWindowOps ops = system_taskbar_window_ops();
    apply_taskbar_identity(identity, pid, ops);
}

}  // namespace tessaro::runtime
