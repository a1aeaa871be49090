#pragma once
// Desktop shortcuts "<name>.lnk" that start one instance with `--launch <id>`.
//
// No list of shortcuts is kept: a file on the desktop is an instance's own only while its bytes
// carry the instance's marker, the UTF-16LE text of its launch arguments. A file without it was
// not written here and is never overwritten or deleted.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/fs.h"
#include "core/result.h"

namespace tessaro::runtime {

struct ShortcutSteps;

// The desktop file there carries this instance's marker.
bool has_own_shortcut(std::string_view id, std::string_view name);
bool has_own_shortcut(std::string_view id, std::string_view name, const ShortcutSteps& steps);
// Something exists at the name's shortcut path and it is not this instance's.
bool shortcut_name_taken(std::string_view id, std::string_view name);
bool shortcut_name_taken(std::string_view id, std::string_view name, const ShortcutSteps& steps);
// Writes or rewrites the instance's own shortcut; never overwrites a foreign file.
Status create_instance_shortcut(std::string_view id, std::string_view name, const std::optional<fs::Path>& icon);
// Deletes the instance's own shortcut, if there is one.
void remove_instance_shortcut(std::string_view id, std::string_view name);

// "--launch {id}": the shortcut's arguments.
std::string launch_arguments(std::string_view id);
// The marker: the launch arguments as UTF-16LE bytes, without terminator or byte-order mark.
std::string shortcut_marker(std::string_view id);
// The bytes hold the marker as a whole text: the character after it is not one an id can have
// (so tq1 never takes a shortcut of tq12 for its own), or the length field in front of it says
// the text ends with it, which is how a shortcut file stores its arguments.
bool bytes_carry_marker(std::string_view bytes, std::string_view id);
// The file can be read whole and carries the marker.
bool shortcut_has_marker(const fs::Path& path, std::string_view id);

// The value "Desktop" of HKCU\...\Explorer\Shell Folders as text; nothing without a registry.
std::optional<std::string> registry_desktop_value();
// The registry's Shell Folders "Desktop" value when it is a folder, else %USERPROFILE%\Desktop
// when that is; nothing otherwise.
std::optional<fs::Path> desktop_folder();
// The desktop folder joined with "{name}.lnk"; nothing without a desktop folder, when the name
// would lead out of it, or when Windows would take it for a device (CON, com3.txt, …).
std::optional<fs::Path> desktop_shortcut_path(std::string_view name);
std::optional<fs::Path> desktop_shortcut_path(std::string_view name, const ShortcutSteps& steps);

// The 32 bits in lower-case hexadecimal, "0x" first, no padding: 0x80070005, 0x0.
std::string hresult_text(std::uint32_t hresult);

// What one shortcut is made of.
struct ShellLinkSpec {
    std::string link_path;
    std::string target;
    std::string arguments;
    std::string working_dir;
    std::string icon_location;  // always with icon index 0
    std::string description;
    std::string app_id;
};

// The shell's change events.
inline constexpr std::uint32_t kShellEventCreate = 0x00000002;
inline constexpr std::uint32_t kShellEventDelete = 0x00000004;
inline constexpr std::uint32_t kShellEventUpdateItem = 0x00002000;

// The outside steps of writing a shortcut, so the flow can be checked without the shell.
struct ShortcutSteps {
    std::function<std::optional<fs::Path>()> desktop_folder;
    std::function<Result<fs::Path>()> own_exe;  // error: the system's text
    std::function<std::optional<fs::Path>()> find_wechat;
    std::function<std::string(std::string_view id)> app_id;
    // Writes one shortcut on the calling thread; create_instance_shortcut gives it a thread of its own.
    std::function<Status(const ShellLinkSpec&)> write_link;
    std::function<void(std::uint32_t event, const fs::Path& path)> notify;
    // The file-system calls on a shortcut path: whether something is there (links followed), its
    // whole content (nothing when it cannot be read), and deleting it.
    std::function<bool(const fs::Path&)> exists;
    std::function<std::optional<std::string>(const fs::Path&)> read_file;
    std::function<bool(const fs::Path&)> remove_file;
};

// The program's own executable, the WeChat discovery, the taskbar identity, the shell.
const ShortcutSteps& system_shortcut_steps();

Status create_instance_shortcut(std::string_view id, std::string_view name, const std::optional<fs::Path>& icon,
                                const ShortcutSteps& steps);
void remove_instance_shortcut(std::string_view id, std::string_view name, const ShortcutSteps& steps);

// Writes one shortcut through the shell's COM objects on the calling thread (made a
// single-threaded apartment first). Only on Windows; elsewhere it fails.
Status write_shell_link(const ShellLinkSpec& plan);
// SHChangeNotify with the path, flushed; nothing elsewhere.
void notify_shell_change(std::uint32_t event, const fs::Path& path);

}  // namespace tessaro::runtime
