// The non-Windows file system: symbolic links stand for junctions, the owner's write bit for read-only.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/profile_fs.h"

namespace tessaro::runtime {
namespace {

FileAttributes from_stat(const struct stat& st) {
    return FileAttributes{
        .directory = S_ISDIR(st.st_mode),
        .reparse_point = S_ISLNK(st.st_mode),
        .read_only = (st.st_mode & S_IWUSR) == 0,
        .hidden = false,
    };
}

class SystemProfileFs final : public FileLayerProfileFs {
public:
    std::optional<FileAttributes> attributes(const fs::Path& path) override {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
        FileAttributes attrs = from_stat(st);
        if (attrs.reparse_point) {
            // A junction is a folder in its own metadata; a symbolic link tells by its target.
            struct stat target;
            attrs.directory = ::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
            attrs.read_only = false;
        }
        return attrs;
    }

    std::optional<FileAttributes> attributes_followed(const fs::Path& path) override {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) return std::nullopt;
        return from_stat(st);
    }

    std::optional<std::vector<DirEntry>> list(const fs::Path& path) override {
        DIR* dir = ::opendir(path.c_str());
        if (!dir) return std::nullopt;
        std::vector<DirEntry> entries;
        while (const dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            auto attrs = attributes(path / name);
            if (!attrs) continue;  // gone meanwhile or unreadable: skipped
            entries.push_back(DirEntry{std::move(name), *attrs});
        }
        ::closedir(dir);
        return entries;
    }

    bool remove_link(const fs::Path& path, bool) override {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
        return ::unlink(path.c_str()) == 0;
    }

    bool remove_file(const fs::Path& path) override { return ::unlink(path.c_str()) == 0; }

    bool remove_empty_dir(const fs::Path& path) override { return ::rmdir(path.c_str()) == 0; }

    bool clear_read_only(const fs::Path& path) override {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) return false;
        if (S_ISLNK(st.st_mode)) return true;  // a symbolic link has no mode of its own
        return ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
    }
};

}  // namespace

ProfileFs& system_profile_fs() {
    static SystemProfileFs instance;
    return instance;
}

}  // namespace tessaro::runtime
