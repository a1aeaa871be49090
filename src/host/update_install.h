#pragma once
// Putting a verified package in place of the running program: the running file is renamed
// aside (Windows lets a running program be renamed, not overwritten), the new one moved in,
// and the old name restored when that fails. The file set aside is removed at the next start.
#include "core/fs.h"
#include "core/result.h"

namespace tessaro::host {

// Where a package downloads to: beside the program, so the final move stays on one volume.
fs::Path update_download_path(const fs::Path& program);

Status install_update_package(const fs::Path& package, const fs::Path& program);

// Removes what earlier installs set aside ("<program>.old…"); files still in use stay for a later start.
// Returns how many are left.
std::size_t remove_replaced_programs(const fs::Path& program);

}  // namespace tessaro::host
