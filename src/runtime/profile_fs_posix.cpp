// The non-Windows file system: symbolic links stand for junctions, the owner's write bit for read-only.
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/profile_fs.h"

namespace tessaro::runtime {
namespace {

class SystemProfileFs final : public FileLayerProfileFs {
public:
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
