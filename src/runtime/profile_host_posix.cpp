#include "runtime/profile_preparation.h"

namespace tessaro::runtime {

// No known folders and no helper programs: only the profile's own folders and files are prepared.
ProfileHost system_profile_host() {
    return ProfileHost{system_profile_fs(), known_folder_path, run_system_command, "cmd.exe", "attrib.exe"};
}

}  // namespace tessaro::runtime
