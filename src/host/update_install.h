#pragma once
// Putting a verified package in place of the running program: the running file is renamed
// aside (Windows lets a running program be renamed, not overwritten), the new one moved in,
// and the old name restored when that fails. The file set aside is removed at the next start.
#include <expected>
#include <functional>

#include "core/fs.h"
#include "core/result.h"
#include "core/sys_error.h"

namespace tessaro::host {

// What an install asks of the disk. The system's own finishes each step on the disk before it
// returns (the file's data flushed out of the cache, the rename written through), so a power cut
// never leaves the program's name on a file whose data was still only in the cache.
struct InstallDisk {
    std::function<std::expected<void, SysError>(const fs::Path& file)> flush;
    // Renames; never replaces an existing file.
    std::function<std::expected<void, SysError>(const fs::Path& from, const fs::Path& to)> move;
};
const InstallDisk& system_install_disk();
// The system's own steps (one file per platform).
std::expected<void, SysError> flush_file_to_disk(const fs::Path& file);
std::expected<void, SysError> move_written_through(const fs::Path& from, const fs::Path& to);

// Where a package downloads to: beside the program, so the final move stays on one volume.
fs::Path update_download_path(const fs::Path& program);

// The downloaded package is brought to the disk, then checked there by `verify`, then put in place.
// A package that fails stays where it is, for the caller to remove.
Status install_update_package(const fs::Path& package, const fs::Path& program, const std::function<Status()>& verify,
                              const InstallDisk& disk = system_install_disk());

// Removes what earlier installs left beside the program: the programs they set aside
// ("<program>.old…") and a package whose install never ended ("<program>.new", its process
// killed). Files still in use stay for a later start. Returns how many are left.
std::size_t remove_replaced_programs(const fs::Path& program);

}  // namespace tessaro::host
