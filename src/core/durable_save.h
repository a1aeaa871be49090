#pragma once
// Saving a state file so that neither a reader nor a power cut ever finds it torn or zero-filled:
// the text goes to a temporary file beside it, which is flushed to the disk, closed and then
// renamed over the old file with the rename written through. The old file or the new one is
// what anyone finds, never half of one.
#include <chrono>
#include <expected>
#include <memory>
#include <string_view>

#include "core/fs.h"
#include "core/sys_error.h"

namespace tessaro::fs {

// The file-system calls a save is made of, behind one interface so that tests can record their
// order (a power cut cannot be shown on the test platform).
class SaveCalls {
public:
    virtual ~SaveCalls() = default;
    // Creates or truncates the file.
    virtual std::expected<std::unique_ptr<WritableFile>, SysError> create(const Path& path) = 0;
    // Renames from over to, replacing it; the rename is on the disk when this returns.
    virtual std::expected<void, SysError> rename_replace(const Path& from, const Path& to) = 0;
    virtual std::expected<void, SysError> remove_file(const Path& path) = 0;
    // Waits before the next attempt of a rename that another process kept from happening.
    virtual void pause(std::chrono::milliseconds wait) = 0;
};

// A rename refused because another process holds the target open (a reader in the other window or
// a shortcut launch, an antivirus, a backup tool) is tried again this many times, this far apart:
// about a second and a half in all.
inline constexpr int kRenameRetries = 30;
inline constexpr std::chrono::milliseconds kRenamePause{50};

// The machine's own file system. Stateless; shared by every caller.
SaveCalls& system_save_calls();

// The temporary file of a save: the target's name with ".tmp" appended (instances.json.tmp).
Path temporary_file_for(const Path& target);

// Writes data to the temporary file, flushes and closes it, then renames it over target (retrying
// while the target is in use, see kRenameRetries). On any
// failure target is untouched and the temporary file is removed (a failure to remove it is
// ignored). Saves in this process run one at a time, so two saves of one file never share its
// temporary file.
std::expected<void, SysError> save_durably(const Path& target, std::string_view data,
                                           SaveCalls& calls = system_save_calls());

}  // namespace tessaro::fs
