#include "runtime/shortcuts.h"

#include <cstdio>
#include <system_error>
#include <thread>

#include "core/env.h"
#include "core/text.h"
#include "runtime/path_text.h"
#include "runtime/taskbar_identity.h"
#include "runtime/wechat_discovery.h"

namespace tessaro::runtime {
namespace {

constexpr std::string_view kNoDesktop = "没有找到桌面文件夹";
constexpr std::string_view kNotAFileName = "分身名称里有路径符号，不能用作快捷方式的文件名";
constexpr std::string_view kDeviceName = "分身名称是 Windows 保留的设备名，不能用作快捷方式的文件名";
constexpr std::string_view kWriterBroke = "创建快捷方式中断";
constexpr std::string_view kNotOnDisk = "桌面快捷方式没放成，请再点一次「创建快捷方式」";

bool is_folder(const fs::Path& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

// A name that a hand-edited instances.json could carry but the name rule never lets through:
// joined to the desktop folder, it would name a file somewhere else.
bool leaves_folder(std::string_view name) {
    return name.empty() || name == "." || name == ".." || name.find_first_of("\\/:") != std::string_view::npos ||
           name.find('\0') != std::string_view::npos;
}

// A name that Windows takes for a device wherever it stands in a path: before Windows 11 even with an
// extension, so "<Desktop>\COM3.lnk" opens the serial port (a read there can wait for ever). What counts
// is the part before the first dot, trailing spaces removed, in any letter case. The name rule lets
// CON or COM3 through, and a hand-edited store can hold the rest.
bool names_a_device(std::string_view name) {
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (equals_ignoring_ascii_case(base, device)) return true;
    }
    if (base.size() < 4) return false;
    std::string_view port = base.substr(0, 3);
    if (!equals_ignoring_ascii_case(port, "COM") && !equals_ignoring_ascii_case(port, "LPT")) return false;
    std::string_view number = base.substr(3);
    // 1 to 9, or the superscript digits ¹ ² ³, which Windows also reads as port numbers.
    return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xC2\xB9" ||
           number == "\xC2\xB2" || number == "\xC2\xB3";
}

// Why a display name cannot be the name of a file on the desktop; nothing when it can.
std::optional<std::string_view> unusable_file_name(std::string_view name) {
    if (leaves_folder(name)) return kNotAFileName;
    if (names_a_device(name)) return kDeviceName;
    return std::nullopt;
}

// A character an instance id may hold, as one UTF-16LE unit.
bool is_id_unit(unsigned char low, unsigned char high) {
    if (high != 0) return false;
    return (low >= 'a' && low <= 'z') || (low >= 'A' && low <= 'Z') || (low >= '0' && low <= '9') || low == '-' ||
           low == '_';
}

std::string folder_of(const fs::Path& file) {
    fs::Path parent = file.parent_path();
    return parent.empty() ? std::string(".") : path_text(parent);
}

bool file_carries_marker(const ShortcutSteps& steps, const fs::Path& path, std::string_view id) {
    auto bytes = steps.read_file(path);
    return bytes && bytes_carry_marker(*bytes, id);
}

// The writer on a thread of its own, so it gets a fresh single-threaded apartment whatever the
// caller's thread is; nothing when that thread could not run it to the end.
std::optional<Status> write_on_own_thread(const ShortcutSteps& steps, const ShellLinkSpec& plan) {
    std::optional<Status> outcome;
    try {
        std::thread writer([&] {
            try {
                outcome = steps.write_link(plan);
            } catch (...) {
                outcome.reset();
            }
        });
        writer.join();
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    return outcome;
}

}  // namespace

const ShortcutSteps& system_shortcut_steps() {
    static const ShortcutSteps steps{
        .desktop_folder = desktop_folder,
        .own_exe = []() -> Result<fs::Path> {
            if (auto path = own_program_path()) return *path;
            return fail(describe(last_sys_error()));  // still the lookup's own error code
        },
        .find_wechat = find_wechat_exe,
        .app_id = instance_app_id,
        .write_link = write_shell_link,
        .notify = notify_shell_change,
        .exists = fs::has_metadata,
        .read_file = [](const fs::Path& path) -> std::optional<std::string> {
            auto bytes = fs::read_all(path);
            if (!bytes) return std::nullopt;
            return std::move(*bytes);
        },
        .remove_file = [](const fs::Path& path) { return fs::remove_file(path).has_value(); },
    };
    return steps;
}

std::string launch_arguments(std::string_view id) { return "--launch " + std::string(id); }

std::string shortcut_marker(std::string_view id) {
    std::u16string units;
    try {
        units = fs::from_utf8(launch_arguments(id)).u16string();
    } catch (const std::exception&) {
        return {};  // not valid UTF-8: no file can carry it
    }
    std::string bytes;
    bytes.reserve(units.size() * 2);
    for (char16_t unit : units) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

bool bytes_carry_marker(std::string_view bytes, std::string_view id) {
    const std::string marker = shortcut_marker(id);
    if (marker.empty()) return false;
    const std::size_t units = marker.size() / 2;
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    for (auto at = bytes.find(marker); at != std::string_view::npos; at = bytes.find(marker, at + 1)) {
        const std::size_t end = at + marker.size();
        const bool next_is_id_char = end + 1 < bytes.size() && is_id_unit(byte(end), byte(end + 1));
        // A shortcut stores its arguments as a 16-bit character count and the characters, so the
        // next bytes may be any field's count: the count in front tells where the text ends.
        const bool counted_text = at >= 2 && std::size_t(byte(at - 2) | byte(at - 1) << 8) == units;
        if (!next_is_id_char || counted_text) return true;
    }
    return false;
}

bool shortcut_has_marker(const fs::Path& path, std::string_view id) {
    return file_carries_marker(system_shortcut_steps(), path, id);
}

std::optional<fs::Path> desktop_folder() {
    if (auto value = registry_desktop_value()) {
        fs::Path folder = fs::from_utf8(*value);
        if (!value->empty() && is_folder(folder)) return folder;
    }
    if (auto profile = env_var("USERPROFILE"); profile && !profile->empty()) {
        fs::Path folder = fs::from_utf8(*profile) / "Desktop";
        if (is_folder(folder)) return folder;
    }
    return std::nullopt;
}

std::optional<fs::Path> desktop_shortcut_path(std::string_view name, const ShortcutSteps& steps) {
    if (unusable_file_name(name)) return std::nullopt;
    auto folder = steps.desktop_folder();
    if (!folder) return std::nullopt;
    return *folder / fs::from_utf8(std::string(name) + ".lnk");
}

std::optional<fs::Path> desktop_shortcut_path(std::string_view name) {
    return desktop_shortcut_path(name, system_shortcut_steps());
}

std::string hresult_text(std::uint32_t hresult) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(hresult));
    return text;
}

bool has_own_shortcut(std::string_view id, std::string_view name, const ShortcutSteps& steps) {
    auto link = desktop_shortcut_path(name, steps);
    return link && file_carries_marker(steps, *link, id);
}

bool has_own_shortcut(std::string_view id, std::string_view name) {
    return has_own_shortcut(id, name, system_shortcut_steps());
}

bool shortcut_name_taken(std::string_view id, std::string_view name, const ShortcutSteps& steps) {
    auto link = desktop_shortcut_path(name, steps);
    return link && steps.exists(*link) && !file_carries_marker(steps, *link, id);
}

bool shortcut_name_taken(std::string_view id, std::string_view name) {
    return shortcut_name_taken(id, name, system_shortcut_steps());
}

Status create_instance_shortcut(std::string_view id, std::string_view name, const std::optional<fs::Path>& icon,
                                const ShortcutSteps& steps) {
    if (auto why = unusable_file_name(name)) return fail(std::string(*why));
    auto link = desktop_shortcut_path(name, steps);
    if (!link) return fail(std::string(kNoDesktop));
    const bool exists = steps.exists(*link);
    if (exists && !file_carries_marker(steps, *link, id))
        return fail("桌面上已经有一个叫「" + std::string(name) +
                    "」的快捷方式，不是Tessaro放的，没有覆盖它。可以先把它改个名再试");
    const std::uint32_t event = exists ? kShellEventUpdateItem : kShellEventCreate;

    auto exe = steps.own_exe();
    if (!exe) return fail_with("找不到Tessaro自己的位置：", exe.error());
    fs::Path icon_location = *exe;
    if (icon) {
        icon_location = *icon;
    } else if (auto wechat = steps.find_wechat()) {
        icon_location = *wechat;
    }

    const ShellLinkSpec plan{
        .link_path = path_text(*link),
        .target = path_text(*exe),
        .arguments = launch_arguments(id),
        .working_dir = folder_of(*exe),
        .icon_location = path_text(icon_location),
        .description = "Tessaro分身「" + std::string(name) + "」",
        .app_id = steps.app_id(id),
    };
    auto written = write_on_own_thread(steps, plan);
    if (!written) return fail(std::string(kWriterBroke));
    if (!*written) return fail(std::move(written->error()));

    // Saved is not enough: only a file that carries the marker is ours later on.
    if (!file_carries_marker(steps, *link, id)) return fail(std::string(kNotOnDisk));
    steps.notify(event, *link);
    return {};
}

Status create_instance_shortcut(std::string_view id, std::string_view name, const std::optional<fs::Path>& icon) {
    return create_instance_shortcut(id, name, icon, system_shortcut_steps());
}

void remove_instance_shortcut(std::string_view id, std::string_view name, const ShortcutSteps& steps) {
    auto link = desktop_shortcut_path(name, steps);
    if (!link || !file_carries_marker(steps, *link, id)) return;
    if (steps.remove_file(*link)) steps.notify(kShellEventDelete, *link);
}

void remove_instance_shortcut(std::string_view id, std::string_view name) {
    remove_instance_shortcut(id, name, system_shortcut_steps());
}

}  // namespace tessaro::runtime
