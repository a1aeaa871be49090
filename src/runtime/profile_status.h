#pragma once
// The two questions the instance list asks about a profile folder.
#include <string_view>

#include "runtime/profile_fs.h"

namespace tessaro::runtime {

// The profile folder exists (links followed); false for an id without one or a path that cannot be examined.
bool profile_data_exists(std::string_view id, ProfileFs& files);
bool profile_data_exists(std::string_view id);

// WeChat's login folder in the profile holds at least one folder (links followed): an account signed in there.
bool profile_has_account(std::string_view id, ProfileFs& files);
bool profile_has_account(std::string_view id);

}  // namespace tessaro::runtime
