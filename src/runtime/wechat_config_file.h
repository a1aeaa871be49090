#pragma once
// The configuration file that tells the instance's WeChat to keep its data in Tencent\xwechat under AppData.
#include <optional>
#include <string>
#include <string_view>

#include "runtime/profile_fs.h"

namespace tessaro::runtime {

inline constexpr std::string_view kRedirectIniContent = "Appdata:Tencent\\xwechat";
inline constexpr std::string_view kFallbackIniName = "51a1fffea11325a1e4104c6b3de47af7.ini";
// Under an AppData folder: where WeChat looks for its configuration files.
inline constexpr std::string_view kWechatConfigPath = "Tencent\\xwechat\\config";

// The name's extension (after the last dot that is not its first character) is "ini", in any letter case.
bool has_ini_extension(std::string_view name);

// The name WeChat itself uses in the user's configuration folder (an ini file whose stem is 32 bytes), or
// the fallback name when that folder is unknown, unlistable or holds none.
std::string choose_config_file_name(ProfileFs& files, const std::optional<fs::Path>& real_config_dir);

// Writes the configuration file into the profile unless the profile's configuration folder already holds
// an ini file. The user's configuration folder is found through APPDATA. Failures are ignored.
void ensure_wechat_config_file(ProfileFs& files, const fs::Path& profile);

}  // namespace tessaro::runtime
