// The install's disk steps elsewhere (the portable build runs the install's tests): fsync, and a
// rename that refuses to replace a file, as MoveFileExW without MOVEFILE_REPLACE_EXISTING does.
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "host/update_install.h"

namespace tessaro::host {
namespace {

std::expected<void, SysError> flush_file(const fs::Path& file) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(SysError{errno});
    bool ok = ::fsync(fd) == 0;
    SysError error{errno};
    ::close(fd);
    if (!ok) return std::unexpected(error);
    return {};
}

std::expected<void, SysError> move_no_replace(const fs::Path& from, const fs::Path& to) {
    if (::access(to.c_str(), F_OK) == 0) return std::unexpected(SysError{EEXIST});
    if (std::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(SysError{errno});
    return {};
}

}  // namespace

const InstallDisk& system_install_disk() {
    static const InstallDisk disk{flush_file, move_no_replace};
    return disk;
}

}  // namespace tessaro::host
