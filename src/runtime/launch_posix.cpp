/*
 * Off Windows a launch always fails with kStartFailed, no processes are listed and notice boxes
 * show nothing.
 */
#include "runtime/launch.h"

namespace tessaro::runtime {

// WeChat for Windows cannot be started here.
Status launch_instance(ProfileLock, std::string_view, std::string_view, const fs::Path&, const ProfileHost&) {
    return fail_with(kStartFailed, "WeChat runs only on Windows");
}

Status launch_instance(ProfileLock held, std::string_view id, std::string_view name, const fs::Path& exe) {
    // The short form supplies the system profile host.
    return launch_instance(std::move(held), id, name, exe, system_profile_host());
}

std::vector<ProcessEntry> list_processes() { return {}; }

void show_notice_box(const std::string&) {}

}  // namespace tessaro::runtime
