#pragma once
// Where an instance keeps its WeChat data: %USERPROFILE%\.tessaro\profiles\<id>, and the links inside it.
#include <array>
#include <optional>
#include <string_view>

#include "core/fs.h"
#include "runtime/known_folders.h"

namespace tessaro::runtime {

// Only ASCII letters, digits, "-" and "_", at least one: such an id cannot leave the profiles folder.
bool is_profile_id(std::string_view id);

// %USERPROFILE%\.tessaro; nothing when USERPROFILE is not set (or empty, which would make it relative).
std::optional<fs::Path> profiles_root();

// The instance's profile folder; nothing when the id breaks the id rule or USERPROFILE is not set.
std::optional<fs::Path> instance_profile_dir(std::string_view id);

// base joined with a relative path written with backslashes ("AppData\\Roaming\\…"), one part at a time.
fs::Path join_relative(const fs::Path& base, std::string_view relative);

struct JunctionRow {
    std::string_view link_path;  // inside the profile
    KnownFolder target;
};

// The user's everyday folders, linked into every profile, in this order.
inline constexpr std::array<JunctionRow, 7> kJunctionRows{{
    {"Desktop", kDesktopFolder},
    {"Downloads", kDownloadsFolder},
    {"Pictures", kPicturesFolder},
    {"Videos", kVideosFolder},
    {"Music", kMusicFolder},
    {"AppData\\Roaming\\Microsoft\\Windows\\Recent", kRecentFolder},
    {"AppData\\Roaming\\Microsoft\\Windows\\Network Shortcuts", kNetHoodFolder},
}};

// WeChat's update folder inside the profile: a link to the user's own, shared by all instances.
inline constexpr std::string_view kUpdateLinkPath = "AppData\\Roaming\\Tencent\\xwechat\\update";
// Under the user's roaming AppData: the real update folder the link leads to.
inline constexpr std::string_view kUpdateTargetPath = "Tencent\\xwechat\\update";
// One subfolder per WeChat account that has signed in.
inline constexpr std::string_view kAccountFolderPath = "AppData\\Roaming\\Tencent\\xwechat\\login";

}  // namespace tessaro::runtime
