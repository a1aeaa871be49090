// The non-Windows file system: symbolic links stand for junctions, the owner's write bit for read-only.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/text.h"
#include "runtime/profile_fs.h"

namespace tessaro::runtime {
namespace {

// Copies the name into a string that ends in the NUL the *at calls need; the bytes stay as the
// caller gave them.
std::string name_text(std::string_view name) { return std::string(name); }

// The entry's own metadata, looked up inside the open folder dir; nothing (errno set) when it cannot be read.
std::optional<FileAttributes> attributes_at(int dir, const std::string& name) {
    struct stat st;
    // AT_SYMLINK_NOFOLLOW reports the entry itself, so a link is seen as a link and not as its
    // target.
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    // Read-only means the owner's write bit is clear: mode 0444 gives true, and 0644 gives false.
    FileAttributes attrs{.directory = S_ISDIR(st.st_mode),
                         .reparse_point = S_ISLNK(st.st_mode),
                         .read_only = (st.st_mode & S_IWUSR) == 0};
    if (attrs.reparse_point) {
        // A junction is a folder in its own metadata; a symbolic link tells by its target.
        struct stat target;
        // A second lookup follows the link: a link to a folder counts as a folder, while a
        // dangling link or a link to a file does not.
        attrs.directory = ::fstatat(dir, name.c_str(), &target, 0) == 0 && S_ISDIR(target.st_mode);
        attrs.read_only = false;
    }
    return attrs;
}

bool remove_link_at(int dir, const std::string& name) {
    struct stat st;
    // Only a name that is itself a symbolic link is unlinked; a real file or folder there gives
    // false and stays.
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) return false;
    return ::unlinkat(dir, name.c_str(), 0) == 0;
}

bool clear_read_only_at(int dir, const std::string& name) {
    struct stat st;
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISLNK(st.st_mode)) return true;  // a symbolic link has no mode of its own
    // Keeps the permission, setuid, setgid and sticky bits and adds the owner's write bit, so 0555
    // becomes 0755.
    return ::fchmodat(dir, name.c_str(), (st.st_mode & 07777) | S_IWUSR, 0) == 0;
}

// Declared ahead because PosixFolder::open calls it, while its body constructs PosixFolder.
OpenedFolder open_at(int dir, const std::string& name);

class PosixFolder final : public OpenFolder {
public:
    explicit PosixFolder(int fd) : fd_(fd) {}
    ~PosixFolder() override { ::close(fd_); }

    std::optional<std::vector<DirEntry>> list() override {
        // fdopendir takes over the descriptor it is given, and closedir closes it, so a duplicate
        // is handed over and fd_ stays open for the *at calls.
        int listing = ::dup(fd_);
        if (listing < 0) return std::nullopt;
        DIR* dir = ::fdopendir(listing);
        if (!dir) {
            ::close(listing);
            return std::nullopt;
        }
        ::rewinddir(dir);
        std::vector<DirEntry> entries;
        // readdir returns null both at the end and on failure; errno, cleared before each call,
        // tells the two apart.
        errno = 0;
        while (const dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            // An entry whose own metadata cannot be read, such as one removed since it was listed,
            // is left out.
            if (auto attrs = attributes_at(fd_, name)) entries.push_back(DirEntry{name, *attrs, is_valid_utf8(name)});
            errno = 0;
        }
        bool broke_off = errno != 0;
        ::closedir(dir);
        if (broke_off) return std::nullopt;
        return entries;
    }
    OpenedFolder open(std::string_view name) override { return open_at(fd_, name_text(name)); }
    bool remove_link(std::string_view name, bool) override { return remove_link_at(fd_, name_text(name)); }
    bool remove_file(std::string_view name) override { return ::unlinkat(fd_, name_text(name).c_str(), 0) == 0; }
    bool remove_empty_dir(std::string_view name) override {
        return ::unlinkat(fd_, name_text(name).c_str(), AT_REMOVEDIR) == 0;
    }
    bool clear_read_only(std::string_view name) override { return clear_read_only_at(fd_, name_text(name)); }

private:
    int fd_;
};

OpenedFolder open_at(int dir, const std::string& name) {
    // O_NOFOLLOW with O_DIRECTORY refuses a symbolic link at the name and anything that is not a
    // folder, so the descriptor is always a plain folder.
    int fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return std::make_unique<PosixFolder>(fd);
    // Which refusal it was, told by what stands at the name now.
    struct stat st;
    // After a failed open, the name is examined again to say why. A folder that still could not be
    // opened, for example for lack of permission, counts as unreadable.
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(NotAFolder::unreadable);
    if (S_ISLNK(st.st_mode)) return std::unexpected(NotAFolder::link);
    if (!S_ISDIR(st.st_mode)) return std::unexpected(NotAFolder::other);
    return std::unexpected(NotAFolder::unreadable);
}

class SystemProfileFs final : public FileLayerProfileFs {
public:
    std::expected<FileAttributes, SysError> attributes(const fs::Path& path) override {
        // An empty path, or one holding a NUL that c_str would cut short, is refused as EINVAL
        // before any lookup.
        if (path.empty() || path.native().find('\0') != std::string::npos) return std::unexpected(SysError{EINVAL});
        if (auto attrs = attributes_at(AT_FDCWD, path.native())) return *attrs;
        // errno is the value left by the failed fstatat inside attributes_at.
        return std::unexpected(SysError{errno});
    }

    // AT_FDCWD lets the helpers for names inside a folder take whole paths; a relative path is
    // resolved from the current folder.
    OpenedFolder open_folder(const fs::Path& path) override { return open_at(AT_FDCWD, path.native()); }

    bool remove_link(const fs::Path& path, bool) override { return remove_link_at(AT_FDCWD, path.native()); }

    bool remove_file(const fs::Path& path) override { return ::unlink(path.c_str()) == 0; }

    bool remove_empty_dir(const fs::Path& path) override { return ::rmdir(path.c_str()) == 0; }

    bool clear_read_only(const fs::Path& path) override { return clear_read_only_at(AT_FDCWD, path.native()); }
};

}  // namespace

ProfileFs& system_profile_fs() {
    // A function-local static is built once, on first use and thread-safely, and is then shared by
    // every caller.
    static SystemProfileFs instance;
    return instance;
}

}  // namespace tessaro::runtime
