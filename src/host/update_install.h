#pragma once
// Putting a verified package in place of the running program: the running file is renamed
// aside (Windows lets a running program be renamed, not overwritten), the new one moved in,
// and the old name restored when that fails. The file set aside is removed at the next start.
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "core/fs.h"
#include "core/process_lock.h"
#include "core/result.h"
#include "core/sys_error.h"

namespace tessaro::host {

// Keeps a file as it is while it lives: nobody can write to it (it can still be renamed).
using FileHold = std::shared_ptr<void>;

// What an install asks of the disk. The system's own finishes each step on the disk before it
// returns (the file's data flushed out of the cache, the rename written through), so a power cut
// never leaves the program's name on a file whose data was still only in the cache.
struct InstallDisk {
    // Flushes the file and holds it against writers until the hold is let go.
    std::function<std::expected<FileHold, SysError>(const fs::Path& file)> flush;
    // Renames; never replaces an existing file.
    std::function<std::expected<void, SysError>(const fs::Path& from, const fs::Path& to)> move;
};
const InstallDisk& system_install_disk();
// The system's own steps (one file per platform).
std::expected<FileHold, SysError> flush_file_to_disk(const fs::Path& file);
std::expected<void, SysError> move_written_through(const fs::Path& from, const fs::Path& to);

// Where a package downloads to: beside the program, so the final move stays on one volume.
fs::Path update_download_path(const fs::Path& program);

// Every install, and the sweep below, runs under this lock ("<program>.update.lock", beside the
// program), so no two windows of one program folder, whoever runs them, download to the same
// package nor remove each other's.
fs::Path install_lock_path(const fs::Path& program);
inline constexpr std::chrono::seconds kInstallLockWait{5};
// Takes that lock for the program's installs.
std::expected<fs::ProcessLock, SysError> lock_installs(const fs::Path& program, std::chrono::milliseconds wait);

struct InstallFailure {
    std::string text;
    // Neither the new program could move in nor the old one back: the verified package is the
    // whole new program, so it stays where the text says (beside the old one).
    bool package_kept = false;
};

// The downloaded package is brought to the disk, then checked there by `verify`, then put in place;
// nobody can write to it from its check to its move. A package that fails stays where it is, for
// the caller to remove unless the failure says it is kept.
std::expected<void, InstallFailure> install_update_package(const fs::Path& package, const fs::Path& program,
                                                           const std::function<Status()>& verify,
                                                           const InstallDisk& disk = system_install_disk());

// Removes what earlier installs left beside the program, by the exact names an install writes:
// the programs they set aside ("<program>.old", "<program>.old1" … "<program>.old100") and a
// package whose install never ended ("<program>.new", its process killed). Skipped while another
// install holds the lock; files still in use stay for a later start. Returns how many are left.
std::size_t remove_replaced_programs(const fs::Path& program);

}  // namespace tessaro::host
