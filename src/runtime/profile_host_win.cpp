/*
 * Gives the preparation the machine's file system, known folders and command runner, with cmd.exe
 * and attrib.exe named through win::system_program.
 */
#include "runtime/profile_preparation.h"
#include "win/child_process.h"

namespace tessaro::runtime {

ProfileHost system_profile_host() {
    return ProfileHost{system_profile_fs(), known_folder_path, run_system_command, win::system_program("cmd.exe"),
                       win::system_program("attrib.exe")};
}

}  // namespace tessaro::runtime
