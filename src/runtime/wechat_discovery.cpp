/*
 * Finds the program file by trying a saved path, then registry install folders, then Program Files
 * folders, checking the known program names in each folder in order. The first existing file wins;
 * registry values are turned into folder paths by registry_candidate.
 */
#include "runtime/wechat_discovery.h"

#include "core/env.h"
#include "core/text.h"
#include "runtime/settings_file.h"
#include "runtime/wechat_discovery_fs.h"
#include "runtime/wechat_program_name.h"

namespace tessaro::runtime {

std::optional<std::string> registry_candidate(std::string_view value_text) {
    // White space first, quotes second: spaces inside the quotes are part of the path.
    std::string_view text = trim_white_space(value_text);
    while (!text.empty() && text.front() == '"') text.remove_prefix(1);
    while (!text.empty() && text.back() == '"') text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

std::vector<fs::Path> program_files_candidates() {
    std::vector<fs::Path> folders;
    // Unset variables are skipped; each set one adds two folders, so there are at most four.
    for (const char* variable : {"ProgramFiles", "ProgramFiles(x86)"}) {
        auto base = env_var(variable);
        if (!base) continue;
        for (const char* name : {"Weixin", "WeChat"}) folders.push_back(fs::from_utf8(*base) / "Tencent" / name);
    }
    return folders;
}

std::optional<fs::Path> find_wechat_exe_in_dir(const fs::Path& folder) {
    for (std::string_view name : kWeChatProgramNames) {
        fs::Path candidate = folder / fs::from_utf8(name);
        if (names_existing_file(candidate)) return candidate;
    }
    return std::nullopt;
}

std::optional<fs::Path> find_wechat_exe() {
    // A saved path is trusted whatever its file name; only saving checks the name.
    if (auto saved = read_saved_wechat_path()) {
        fs::Path path = fs::from_utf8(*saved);
        // A saved path that no longer names a file falls through to the search instead of ending
        // it.
        if (names_existing_file(path)) return path;
    }
    std::vector<fs::Path> folders = registry_install_folders();
    std::vector<fs::Path> program_files = program_files_candidates();
    // Registry folders come first, so a registry entry wins when a Program Files folder also holds
    // a program.
    folders.insert(folders.end(), program_files.begin(), program_files.end());
    for (const fs::Path& folder : folders)
        if (auto found = find_wechat_exe_in_dir(folder)) return found;
    return std::nullopt;
}

}  // namespace tessaro::runtime
