#pragma once
// Brings an instance's profile folder into the shape its WeChat needs, before every start.
#include <functional>
#include <optional>
#include <string>

#include "core/result.h"
#include "runtime/known_folders.h"
#include "runtime/profile_commands.h"
#include "runtime/profile_fs.h"

namespace tessaro::runtime {

// Everything the preparation reaches outside the profile, replaceable in tests.
struct ProfileHost {
    ProfileFs& files;
    std::function<std::optional<fs::Path>(const KnownFolder&)> known_folder;
    RunCommand run;
    std::string cmd_program;     // absolute path of cmd.exe
    std::string attrib_program;  // absolute path of attrib.exe
};

// The machine's own: the real file system, known folders and helper programs from the system folder.
ProfileHost system_profile_host();

// Creates AppData\Roaming and AppData\Local (the only failure, "创建分身的微信目录失败：…"), then, each step
// best effort: WeChat's configuration file, Documents, junctions to the user's everyday folders, the
// junction to WeChat's real update folder, and hides %USERPROFILE%\.tessaro. Safe to run again.
Status prepare_instance_profile(const fs::Path& profile, const ProfileHost& host);
Status prepare_instance_profile(const fs::Path& profile);

}  // namespace tessaro::runtime
