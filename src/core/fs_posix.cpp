#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/fs.h"

namespace tessaro::fs {
namespace {
std::unexpected<SysError> errno_error() { return std::unexpected(SysError{errno}); }
}  // namespace

bool has_metadata(const Path& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::expected<std::string, SysError> read_all(const Path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno_error();
    std::string data;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            auto err = errno_error();
            ::close(fd);
            return err;
        }
        if (n == 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return data;
}

std::expected<void, SysError> write_all(const Path& path, std::string_view data) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return errno_error();
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            auto err = errno_error();
            ::close(fd);
            return err;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    if (::close(fd) != 0) return errno_error();
    return {};
}

std::expected<void, SysError> create_directories(const Path& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) return std::unexpected(SysError{ec.value()});
    return {};
}

std::expected<void, SysError> rename_replace(const Path& from, const Path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return errno_error();
    return {};
}

std::expected<void, SysError> remove_file(const Path& path) {
    if (::unlink(path.c_str()) != 0) return errno_error();
    return {};
}

Path user_temp_folder() {
    std::error_code ignored;
    Path folder = std::filesystem::temp_directory_path(ignored);
    return folder.empty() ? Path("/tmp") : folder;
}

}  // namespace tessaro::fs
