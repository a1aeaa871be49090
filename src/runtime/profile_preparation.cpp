#include "runtime/profile_preparation.h"

#include "runtime/profile_paths.h"
#include "runtime/profile_removal.h"
#include "runtime/wechat_config_file.h"

namespace tessaro::runtime {
namespace {

void make_junction(const ProfileHost& host, const fs::Path& link, const fs::Path& target) {
    (void)host.files.create_directories(link.parent_path());
    if (auto command = junction_command(host.cmd_program, link, target)) host.run(*command);
}

void link_everyday_folders(const ProfileHost& host, const fs::Path& profile) {
    for (const auto& row : kJunctionRows) {
        fs::Path link = join_relative(profile, row.link_path);
        if (host.files.attributes(link)) continue;  // anything already there is the user's or ours: kept
        auto target = host.known_folder(row.target);
        if (!target) continue;
        make_junction(host, link, *target);
    }
}

// True when removing `folder` with everything in it would reach `target`: the same folder, or one holding it.
bool holds(ProfileFs& files, const fs::Path& folder, const fs::Path& target) {
    auto real_folder = files.real_path(folder);
    auto real_target = files.real_path(target);
    if (!real_folder || !real_target) return true;  // cannot tell: keep the data
    auto folder_text = fs::to_utf8(*real_folder);
    auto target_text = fs::to_utf8(*real_target);
    if (folder_text == target_text) return true;
    return target_text.starts_with(folder_text) && target_text.size() > folder_text.size() &&
           (target_text[folder_text.size()] == '\\' || target_text[folder_text.size()] == '/');
}

void link_update_folder(const ProfileHost& host, const fs::Path& profile) {
    auto roaming = host.known_folder(kRoamingAppDataFolder);
    if (!roaming) return;
    // A folder on the way that is a link (say a junction the user made at Tencent) would lead the
    // removal below into the user's own update folder: then this step is skipped.
    if (reached_through_link(host.files, profile, kUpdateLinkPath)) return;
    fs::Path link = join_relative(profile, kUpdateLinkPath);
    fs::Path target = join_relative(*roaming, kUpdateTargetPath);
    if (auto attrs = host.files.attributes(link); attrs && attrs->reparse_point) return;
    if (!host.files.create_directories(target)) return;
    if (auto attrs = host.files.attributes(link)) {
        // A plain folder WeChat made before the link existed: replaced, so all instances share one update area.
        if (!attrs->directory || attrs->reparse_point) return;
        if (holds(host.files, link, target)) return;
        if (!remove_tree_without_following(host.files, link)) return;
    }
    make_junction(host, link, target);
}

void hide_profiles_root(const ProfileHost& host) {
    auto root = profiles_root();
    if (!root) return;
    if (auto attrs = host.files.attributes_followed(*root); attrs && attrs->hidden) return;
    host.run(hide_command(host.attrib_program, *root));
}

}  // namespace

Status prepare_instance_profile(const fs::Path& profile, const ProfileHost& host) {
    for (const char* relative : {"AppData\\Roaming", "AppData\\Local"}) {
        if (auto made = host.files.create_directories(join_relative(profile, relative)); !made)
            return fail_with("创建分身的微信目录失败：", describe(made.error()));
    }
    ensure_wechat_config_file(host.files, profile);
    (void)host.files.create_directories(profile / "Documents");
    link_everyday_folders(host, profile);
    link_update_folder(host, profile);
    hide_profiles_root(host);
    return {};
}

Status prepare_instance_profile(const fs::Path& profile) { return prepare_instance_profile(profile, system_profile_host()); }

}  // namespace tessaro::runtime
