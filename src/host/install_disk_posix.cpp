// The install's disk steps elsewhere (the portable build runs the install's tests): fsync, and a
// rename that refuses to replace a file, as MoveFileExW without MOVEFILE_REPLACE_EXISTING does.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "host/update_install.h"

namespace tessaro::host {
namespace {

std::expected<void, SysError> fsync_path(const fs::Path& path, int open_flags) {
    int fd = ::open(path.c_str(), open_flags | O_CLOEXEC);
    if (fd < 0) return std::unexpected(SysError{errno});
    bool ok = ::fsync(fd) == 0;
    SysError error{errno};
    ::close(fd);
    if (!ok) return std::unexpected(error);
    return {};
}

}  // namespace

// Nothing here can refuse other writers: the hold is the flushed descriptor, kept open as on Windows.
std::expected<FileHold, SysError> flush_file_to_disk(const fs::Path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(SysError{errno});
    auto hold = std::shared_ptr<void>(new int(fd), [](void* p) {
        ::close(*static_cast<int*>(p));
        delete static_cast<int*>(p);
    });
    if (::fsync(fd) != 0) return std::unexpected(SysError{errno});
    return hold;
}

std::expected<void, SysError> move_written_through(const fs::Path& from, const fs::Path& to) {
    if (::access(to.c_str(), F_OK) == 0) return std::unexpected(SysError{EEXIST});
    if (std::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(SysError{errno});
    // The rename is on the disk once its folder is.
    return fsync_path(to.parent_path().empty() ? fs::Path(".") : to.parent_path(), O_RDONLY | O_DIRECTORY);
}

}  // namespace tessaro::host
