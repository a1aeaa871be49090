#pragma once
// Removing a profile folder without ever reaching through a link into the user's real folders.
#include <chrono>
#include <functional>
#include <string_view>

#include "runtime/profile_fs.h"

namespace tessaro::runtime {

using SleepFor = std::function<void(std::chrono::milliseconds)>;

// The pause between two tries of one folder: WeChat's background processes let go of files after a while.
inline constexpr std::chrono::milliseconds kRemovalPause{500};

void sleep_on_this_thread(std::chrono::milliseconds pause);

// True when a folder on the way from base to a relative path written with backslashes (the last part
// not counted) is a link or a file: using the path would then resolve it somewhere else.
bool reached_through_link(ProfileFs& files, const fs::Path& base, std::string_view relative);

// Removes path when it is a link (the link only, never its target). Returns ok, or false when a link
// is still there afterwards. Plain files and folders are left alone.
bool unlink_junction(ProfileFs& files, bool ok, const fs::Path& path);

// Removes path and everything under it; a link met anywhere is removed as a link and never entered.
// Read-only entries are made writable first. Stops at the first entry that resists; an entry whose
// name the lister could not give exactly always resists.
bool remove_tree_without_following(ProfileFs& files, const fs::Path& path);

// Up to tries tries, kRemovalPause apart: unlink the profile's links, then remove the tree. A link that
// resists unlinking ends that try before anything is removed. True when the folder is gone at the end.
bool remove_profile_dir(ProfileFs& files, const fs::Path& path, int tries, const SleepFor& sleep);
bool remove_profile_dir(const fs::Path& path, int tries);

}  // namespace tessaro::runtime
