#pragma once
// An instance's taskbar identity: its icon file and AppUserModelID, and what its WeChat windows
// are given so the taskbar groups, labels and relaunches them as that instance.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/fs.h"

namespace tessaro::runtime {

// The instance's icon file icons\{id}-{stamp}.ico in the data folder, if there is one.
std::optional<fs::Path> find_instance_icon(std::string_view id);

// "Ostrell.Tessaro.{id}", or "Ostrell.Tessaro.{id}.{stamp}" with an icon file.
std::string instance_app_id(std::string_view id);
// The same for a known icon file (or none).
std::string instance_app_id_for(std::string_view id, const std::optional<fs::Path>& icon);

// "\"<program>\" --launch <id>"; empty when the program's own path is unknown.
std::string relaunch_command(const std::optional<fs::Path>& program, std::string_view id);

// Window handles and icon handles as plain numbers (HWND and HICON on Windows).
using WindowId = std::uintptr_t;
struct IconPair {
    std::uintptr_t big = 0;
    std::uintptr_t small = 0;
    bool operator==(const IconPair&) const = default;
};

// The AppUserModel property ids of a window's property store.
enum class AppModelProperty : unsigned {
    relaunch_command = 2,
    relaunch_icon_resource = 3,
    relaunch_display_name = 4,
    id = 5,
};
struct WindowProperty {
    AppModelProperty key;
    std::string value;
    bool operator==(const WindowProperty&) const = default;
};

// Everything apply_taskbar_identity does to windows and icon files, replaceable in tests (the
// system's property store for windows accepts values under Wine but keeps none).
struct TaskbarWindowOps {
    // The process's top-level windows without an owner, visible or not, in enumeration order.
    std::function<std::vector<WindowId>(std::uint32_t pid)> windows_of;
    // Writes the values in order to the window's property store; false when it has none.
    std::function<bool(WindowId, const std::vector<WindowProperty>&)> set_properties;
    // WM_SETICON, big then small; false when the window did not take them in time (a hung
    // WeChat), so the window is tried again on the next pass.
    std::function<bool(WindowId, const IconPair&)> set_icons;
    // Both icon sizes from the file, or nothing when either cannot be loaded.
    std::function<std::optional<IconPair>(const fs::Path&)> load_icons;
};
TaskbarWindowOps system_taskbar_window_ops();

struct CachedIcon {
    std::string path;
    IconPair icons;
};

struct TaskbarIdentity {
    std::string id;
    std::string name;               // the relaunch display name
    std::string app_id;             // follows the icon file
    std::string relaunch_command;   // fixed at construction
    std::optional<CachedIcon> icon;  // the file last loaded successfully
    // Each window handled, with the icon path in force then (none: handled without an icon).
    // Never shrinks; loaded icons are never destroyed, as windows may still show them.
    std::map<WindowId, std::optional<std::string>> applied;
    // Windows that have their properties for the icon in force (the value) but did not take the
    // icon yet: later passes send them only the icon.
    std::map<WindowId, std::string> icons_owed;
};

TaskbarIdentity new_taskbar_identity(std::string_view id, std::string_view name);

// The values written to one window, in the order they are written.
std::vector<WindowProperty> identity_properties(const TaskbarIdentity& identity);

// Brings every top-level window of the process up to date: new windows, and all of them after the
// icon file changed.
void apply_taskbar_identity(TaskbarIdentity& identity, std::uint32_t pid);
void apply_taskbar_identity(TaskbarIdentity& identity, std::uint32_t pid, const TaskbarWindowOps& ops);

// The process's top-level windows without an owner, visible or not, in enumeration order.
std::vector<WindowId> process_top_level_windows(std::uint32_t pid);

// The path of this program's own executable, when it can be found.
std::optional<fs::Path> own_program_path();

}  // namespace tessaro::runtime
