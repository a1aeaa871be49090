#include <windows.h>

#include "runtime/profile_fs.h"
#include "core/win_handle.h"

namespace tessaro::runtime {
namespace {

// Every call takes the extended-length form, so entries past MAX_PATH can be removed too.
std::wstring long_form(const fs::Path& path) { return fs::extended_length_path(path).native(); }

class SystemProfileFs final : public FileLayerProfileFs {
public:
    bool remove_link(const fs::Path& path, bool folder_link) override {
        // Both calls act on the link itself: a junction goes like an empty folder, its target stays.
        return folder_link ? RemoveDirectoryW(long_form(path).c_str()) != 0 : DeleteFileW(long_form(path).c_str()) != 0;
    }

    bool remove_file(const fs::Path& path) override { return DeleteFileW(long_form(path).c_str()) != 0; }

    bool remove_empty_dir(const fs::Path& path) override { return RemoveDirectoryW(long_form(path).c_str()) != 0; }

    bool clear_read_only(const fs::Path& path) override {
        // Opened without following a link, so only the path's own attribute changes.
        Handle file(CreateFileW(long_form(path).c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!file) return false;
        FILE_BASIC_INFO info{};
        if (!GetFileInformationByHandleEx(file.get(), FileBasicInfo, &info, sizeof info)) return false;
        info.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
        if (info.FileAttributes == 0) info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        return SetFileInformationByHandle(file.get(), FileBasicInfo, &info, sizeof info) != 0;
    }
};

}  // namespace

ProfileFs& system_profile_fs() {
    static SystemProfileFs instance;
    return instance;
}

}  // namespace tessaro::runtime
