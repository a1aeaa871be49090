/*
 * Implements the file operations on POSIX with the C system calls, turning errno into SysError at
 * each failure. In the Attributes they report, symbolic links play the part of Windows junctions,
 * and read-only means the owner lacks the write bit. read_all and the writable file retry calls
 * that a signal interrupts. The writable file owns one descriptor and closes it at most once.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <utility>

#include "core/fs.h"
#include "core/text.h"

namespace tessaro::fs {
namespace {
// Must run right after the failing call, before anything else can overwrite errno.
std::unexpected<SysError> errno_error() { return std::unexpected(SysError{errno}); }

// The C calls would cut such a path short at the NUL, so it is refused.
bool has_nul(const Path& path) { return path.native().find('\0') != std::string::npos; }

// Symbolic links stand for junctions, the owner's write bit for read-only.
Attributes from_stat(const struct stat& st) {
    // There is no hidden attribute here, so hidden is always false.
    return Attributes{
        .directory = S_ISDIR(st.st_mode),
        .reparse_point = S_ISLNK(st.st_mode),
        .read_only = (st.st_mode & S_IWUSR) == 0,
        .hidden = false,
    };
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

Path full_path(const Path& path) {
    std::error_code ec;
    Path full = std::filesystem::absolute(path, ec);
    if (ec) return path;
    // absolute only prepends the current folder and resolves no links. For /a/b/. the normal form
    // is /a/b/, which is trimmed to /a/b; / has no relative path and stays as it is.
    full = full.lexically_normal();
    // "a/b/." normalises to "a/b/": the trailing separator names nothing more.
    if (!full.has_filename() && full.has_relative_path()) full = full.parent_path();
    return full;
}

std::optional<Attributes> own_attributes(const Path& path) {
    struct stat st;
    if (path.empty() || has_nul(path) || ::lstat(path.c_str(), &st) != 0) return std::nullopt;
    Attributes attrs = from_stat(st);
    if (attrs.reparse_point) {
        // A junction is a folder in its own metadata; a symbolic link tells by its target.
        struct stat target;
        // A link that leads nowhere, or that leads to a file, is not a folder.
        attrs.directory = ::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
        // A link's own mode bits say nothing about writing through it, so it is not reported
        // read-only.
        attrs.read_only = false;
    }
    return attrs;
}

std::optional<Attributes> followed_attributes(const Path& path) {
    struct stat st;
    if (path.empty() || has_nul(path) || ::stat(path.c_str(), &st) != 0) return std::nullopt;
    return from_stat(st);
}

std::optional<Path> real_path(const Path& path) {
    if (path.empty() || has_nul(path)) return std::nullopt;
    // With a null buffer, realpath allocates the result, which free releases when the pointer
    // goes.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return std::nullopt;
    return Path(resolved.get());
}

std::optional<std::vector<DirEntry>> list_folder(const Path& folder) {
    if (folder.empty() || has_nul(folder)) return std::nullopt;
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) return std::nullopt;
    std::vector<DirEntry> entries;
    // readdir returns null both at the end and on failure, and only a failure sets errno, so errno
    // is cleared first.
    errno = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        auto attrs = own_attributes(folder / name);
        if (!attrs) continue;  // gone meanwhile: left out
        bool exact = is_valid_utf8(name);
        entries.push_back(DirEntry{std::move(name), *attrs, exact});
        // Cleared again so that errno left by the calls above is not taken for a readdir failure.
        errno = 0;
    }
    // A listing that broke off gives nothing rather than a partial list.
    if (errno != 0) return std::nullopt;
    return entries;
}

// stat follows links, so a link that leads nowhere has no metadata.
bool has_metadata(const Path& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool means_absent(SysError error) { return error.code == ENOENT || error.code == ENOTDIR; }

bool means_in_use(SysError error) { return error.code == EBUSY || error.code == ETXTBSY; }

std::expected<bool, SysError> is_present(const Path& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) return true;  // a link counts, wherever it leads
    SysError error{errno};
    if (means_absent(error)) return false;
    return std::unexpected(error);
}

std::expected<std::string, SysError> read_all(const Path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno_error();
    std::string data;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            // Interrupted by a signal before anything was read: read again.
            if (errno == EINTR) continue;
            // errno is saved before close can change it.
            auto err = errno_error();
            ::close(fd);
            return err;
        }
        // Zero bytes read means the end of the file.
        if (n == 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return data;
}

namespace {

class SystemWritableFile final : public WritableFile {
public:
    explicit SystemWritableFile(int fd) : fd_(fd) {}
    // Closes on destruction; a failure there cannot be reported.
    ~SystemWritableFile() override { (void)close(); }

    std::expected<void, SysError> write(std::string_view data) override {
        while (!data.empty()) {
            // write may accept fewer bytes than asked, and the rest is written on the next turn.
            ssize_t n = ::write(fd_, data.data(), data.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                return errno_error();
            }
            data.remove_prefix(static_cast<size_t>(n));
        }
        return {};
    }
    std::expected<void, SysError> flush() override {
        if (::fsync(fd_) != 0) return errno_error();
        return {};
    }
    std::expected<void, SysError> close() override {
        if (fd_ < 0) return {};
        // fd_ becomes -1 before the close, so a second close, the destructor's included, does
        // nothing even when this one failed.
        int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0) return errno_error();
        return {};
    }

private:
    int fd_;
};

}  // namespace

std::expected<std::unique_ptr<WritableFile>, SysError> create_for_writing(const Path& path) {
    // O_TRUNC empties an existing file; the process umask can narrow the 0644 mode further.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return errno_error();
    return std::make_unique<SystemWritableFile>(fd);
}

std::expected<void, SysError> create_directories(const Path& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) return std::unexpected(SysError{ec.value()});
    return {};
}

std::expected<void, SysError> rename_replace(const Path& from, const Path& to) {
    // rename replaces an existing target in one step, so a reader finds either the old file or the
    // new one.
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
    // /tmp is used when temp_directory_path fails.
    return folder.empty() ? Path("/tmp") : folder;
}

}  // namespace tessaro::fs
