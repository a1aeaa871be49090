// The install's disk steps on Windows: FlushFileBuffers on a handle that refuses other writers,
// and MoveFileExW written through.
#include <windows.h>

#include "core/win_handle.h"
#include "host/update_install.h"

namespace tessaro::host {

std::expected<FileHold, SysError> flush_file_to_disk(const fs::Path& file) {
    // The cache is the file's, not the handle's: a handle of our own flushes what the download wrote.
    // It shares reading (the check) and deleting (the move), never writing, and stays open until
    // the file has moved in.
    auto h = std::make_shared<Handle>(CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                                  FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!*h || !FlushFileBuffers(h->get())) return std::unexpected(last_sys_error());
    return h;
}

std::expected<void, SysError> move_written_through(const fs::Path& from, const fs::Path& to) {
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return std::unexpected(last_sys_error());
    return {};
}

}  // namespace tessaro::host
