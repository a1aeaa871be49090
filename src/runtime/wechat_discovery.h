#pragma once
// Where the installed WeChat program file is: the user's choice, else WeChat's registry entries,
// else the usual Program Files folders. Nothing is cached; every call looks afresh.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/fs.h"

namespace tessaro::runtime {

enum class RegistryRoot { local_machine, current_user };

struct RegistryRow {
    RegistryRoot root;
    std::string_view key_path;
    std::string_view value_name;
    std::uint32_t access;  // REGSAM
};

inline constexpr std::uint32_t kKeyRead = 0x20019;                 // KEY_READ
inline constexpr std::uint32_t kKeyReadWow64Native = 0x20119;      // KEY_READ | KEY_WOW64_64KEY

// WeChat's install-folder entries, in the order they are tried.
inline constexpr RegistryRow kWeChatRegistryRows[] = {
    {RegistryRoot::local_machine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Weixin", "InstallLocation", kKeyReadWow64Native},
    {RegistryRoot::local_machine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\WeChat", "InstallLocation", kKeyReadWow64Native},
    {RegistryRoot::local_machine, "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Weixin", "InstallLocation", kKeyReadWow64Native},
    {RegistryRoot::local_machine, "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\WeChat", "InstallLocation", kKeyReadWow64Native},
    {RegistryRoot::current_user, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Weixin", "InstallLocation", kKeyReadWow64Native},
    {RegistryRoot::current_user, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\WeChat", "InstallLocation", kKeyReadWow64Native},
    {RegistryRoot::current_user, "Software\\Tencent\\Weixin", "InstallPath", kKeyRead},
    {RegistryRoot::current_user, "Software\\Tencent\\WeChat", "InstallPath", kKeyRead},
};

// A registry value as a candidate folder: trimmed of white space, then of double quotation marks;
// nothing when that leaves no text.
std::optional<std::string> registry_candidate(std::string_view value_text);

// The candidate folders from the registry rows, in row order (empty where there is no registry).
std::vector<fs::Path> registry_install_folders();

// Tencent\Weixin and Tencent\WeChat under ProgramFiles, then under ProgramFiles(x86), where set.
std::vector<fs::Path> program_files_candidates();

// folder\Weixin.exe when that is a file, else folder\WeChat.exe when that is, else nothing.
std::optional<fs::Path> find_wechat_exe_in_dir(const fs::Path& folder);

// The WeChat program file instances are started from; nothing when WeChat was not found.
std::optional<fs::Path> find_wechat_exe();

}  // namespace tessaro::runtime
