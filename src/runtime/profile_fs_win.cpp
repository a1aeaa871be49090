#include <windows.h>

#include "runtime/profile_fs.h"
#include "win/handle.h"
#include "win/utf.h"

namespace tessaro::runtime {
namespace {

FileAttributes from_win32(DWORD attrs) {
    return FileAttributes{
        .directory = (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0,
        .reparse_point = (attrs & FILE_ATTRIBUTE_REPARSE_POINT) != 0,
        .read_only = (attrs & FILE_ATTRIBUTE_READONLY) != 0,
        .hidden = (attrs & FILE_ATTRIBUTE_HIDDEN) != 0,
    };
}

class SystemProfileFs final : public FileLayerProfileFs {
public:
    std::optional<FileAttributes> attributes(const fs::Path& path) override {
        // GetFileAttributesW reports a link's own attributes; it does not follow it.
        DWORD attrs = GetFileAttributesW(path.c_str());
        if (attrs == INVALID_FILE_ATTRIBUTES) return std::nullopt;
        return from_win32(attrs);
    }

    std::optional<FileAttributes> attributes_followed(const fs::Path& path) override {
        win::Handle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (!file) return std::nullopt;
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
        return from_win32(info.dwFileAttributes);
    }

    std::optional<std::vector<DirEntry>> list(const fs::Path& path) override {
        WIN32_FIND_DATAW data;
        std::wstring pattern = (path / L"*").wstring();
        win::FindHandle find(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
        if (!find.valid()) return std::nullopt;
        std::vector<DirEntry> entries;
        do {
            std::wstring_view name(data.cFileName);
            if (name == L"." || name == L"..") continue;
            entries.push_back(DirEntry{win::narrow(name), from_win32(data.dwFileAttributes)});
        } while (FindNextFileW(find.get(), &data));
        if (GetLastError() != ERROR_NO_MORE_FILES) return std::nullopt;
        return entries;
    }

    bool remove_link(const fs::Path& path, bool folder_link) override {
        // Both calls act on the link itself: a junction goes like an empty folder, its target stays.
        return folder_link ? RemoveDirectoryW(path.c_str()) != 0 : DeleteFileW(path.c_str()) != 0;
    }

    bool remove_file(const fs::Path& path) override { return DeleteFileW(path.c_str()) != 0; }

    bool remove_empty_dir(const fs::Path& path) override { return RemoveDirectoryW(path.c_str()) != 0; }

    bool clear_read_only(const fs::Path& path) override {
        // Opened without following a link, so only the path's own attribute changes.
        win::Handle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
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
