/*
 * Puts a configuration file into an instance profile's AppData\Roaming configuration folder unless
 * an ini file is already there. Its name is taken from the user's own configuration folder when
 * that holds an ini file with a 32-byte stem, otherwise the fallback name is used. Every file
 * access goes through ProfileFs.
 */
#include "runtime/wechat_config_file.h"

#include "core/env.h"
#include "core/text.h"
#include "runtime/profile_paths.h"

namespace tessaro::runtime {
namespace {

struct NameParts {
    std::string_view stem;
    std::optional<std::string_view> extension;
};

// A leading dot belongs to the stem: ".ini" has no extension.
NameParts split_name(std::string_view name) {
    auto dot = name.rfind('.');
    // Only the last dot counts: "a.b.ini" splits into "a.b" and "ini", and a name ending in a dot
    // gets an empty extension.
    if (dot == std::string_view::npos || dot == 0) return {name, std::nullopt};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

}  // namespace

bool has_ini_extension(std::string_view name) {
    auto parts = split_name(name);
    return parts.extension && equals_ignoring_ascii_case(*parts.extension, "ini");
}

std::string choose_config_file_name(ProfileFs& files, const std::optional<fs::Path>& real_config_dir) {
    if (real_config_dir) {
        if (auto entries = files.list(*real_config_dir)) {
            for (const auto& entry : *entries) {
                // The first match in listing order wins; "X.INI" passes the extension test in any
                // case, but the stem must be exactly 32 bytes.
                if (has_ini_extension(entry.name) && split_name(entry.name).stem.size() == 32) return entry.name;
            }
        }
    }
    return std::string(kFallbackIniName);
}

void ensure_wechat_config_file(ProfileFs& files, const fs::Path& profile) {
    fs::Path config_dir = join_relative(join_relative(profile, "AppData\\Roaming"), kWechatConfigPath);
    if (auto entries = files.list(config_dir)) {
        for (const auto& entry : *entries) {
            // Any ini file, whatever its name, leaves the profile as it is, so an existing file is
            // never replaced.
            if (has_ini_extension(entry.name)) return;
        }
    }
    std::optional<fs::Path> real_config_dir;
    if (auto appdata = env_var("APPDATA")) real_config_dir = join_relative(fs::from_utf8(*appdata), kWechatConfigPath);
    std::string name = choose_config_file_name(files, real_config_dir);
    // When the folder cannot be made nothing is written; the write's own outcome is not checked.
    if (!files.create_directories(config_dir)) return;
    files.write_file(config_dir / fs::from_utf8(name), kRedirectIniContent);
}

}  // namespace tessaro::runtime
