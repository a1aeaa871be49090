/*
 * Answers the instance list's two questions by resolving the id's profile folder, then examining
 * it, or listing WeChat's login folder in it, through the given ProfileFs.
 */
#include "runtime/profile_status.h"

#include "runtime/profile_paths.h"

namespace tessaro::runtime {

bool profile_data_exists(std::string_view id, ProfileFs& files) {
    auto dir = instance_profile_dir(id);
    // An id that fails the rule, or an unset USERPROFILE, gives false before the file system is
    // touched.
    return dir && files.attributes_followed(*dir).has_value();
}

bool profile_data_exists(std::string_view id) { return profile_data_exists(id, system_profile_fs()); }

bool profile_has_account(std::string_view id, ProfileFs& files) {
    auto dir = instance_profile_dir(id);
    if (!dir) return false;
    fs::Path accounts = join_relative(*dir, kAccountFolderPath);
    auto entries = files.list(accounts);
    if (!entries) return false;
    for (const auto& entry : *entries) {
        if (!entry.attributes.reparse_point) {
            if (entry.attributes.directory) return true;
            continue;
        }
        // A link among the login entries counts only when what it leads to is a folder; a broken
        // link or a link to a file is passed over.
        auto target = files.attributes_followed(accounts / fs::from_utf8(entry.name));
        if (target && target->directory) return true;
    }
    return false;
}

bool profile_has_account(std::string_view id) { return profile_has_account(id, system_profile_fs()); }

}  // namespace tessaro::runtime
