#include <windows.h>

#include <cstddef>
#include <vector>

#include "runtime/profile_fs.h"
#include "core/utf16.h"
#include "core/win_handle.h"

namespace tessaro::runtime {
namespace {

// Every call takes the extended-length form, so entries past MAX_PATH can be removed too.
std::wstring long_form(const fs::Path& path) { return fs::extended_length_path(path).native(); }

FileAttributes attributes_from(DWORD attrs) {
    return FileAttributes{.directory = (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0,
                          .reparse_point = (attrs & FILE_ATTRIBUTE_REPARSE_POINT) != 0,
                          .read_only = (attrs & FILE_ATTRIBUTE_READONLY) != 0,
                          .hidden = (attrs & FILE_ATTRIBUTE_HIDDEN) != 0};
}

bool remove_link_at(const fs::Path& path, bool folder_link) {
    // Both calls act on the link itself: a junction goes like an empty folder, its target stays.
    return folder_link ? RemoveDirectoryW(long_form(path).c_str()) != 0 : DeleteFileW(long_form(path).c_str()) != 0;
}

bool remove_file_at(const fs::Path& path) { return DeleteFileW(long_form(path).c_str()) != 0; }

bool remove_empty_dir_at(const fs::Path& path) { return RemoveDirectoryW(long_form(path).c_str()) != 0; }

bool clear_read_only_at(const fs::Path& path) {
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

OpenedFolder open_at(const fs::Path& path);

// The folder is held open without delete sharing, so while the removal works inside it nobody can
// rename it or put a link in its place: the entries' paths, made from its own, stay inside it. The
// handle is closed before the folder itself is removed.
class WinFolder final : public OpenFolder {
public:
    WinFolder(fs::Path path, Handle handle) : path_(std::move(path)), handle_(std::move(handle)) {}

    std::optional<std::vector<DirEntry>> list() override {
        std::vector<DirEntry> entries;
        std::vector<std::byte> buffer(64 * 1024);
        FILE_INFO_BY_HANDLE_CLASS batch = FileIdBothDirectoryRestartInfo;
        while (GetFileInformationByHandleEx(handle_.get(), batch, buffer.data(), static_cast<DWORD>(buffer.size()))) {
            batch = FileIdBothDirectoryInfo;
            for (std::size_t at = 0;;) {
                const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + at);
                std::wstring_view name(info->FileName, info->FileNameLength / sizeof(wchar_t));
                if (name != L"." && name != L"..") {
                    std::string text = narrow(name);
                    bool exact = widen(text) == name;  // not so when the name holds an unpaired surrogate
                    entries.push_back(DirEntry{std::move(text), attributes_from(info->FileAttributes), exact});
                }
                if (info->NextEntryOffset == 0) break;
                at += info->NextEntryOffset;
            }
        }
        DWORD ended = GetLastError();
        // A folder without even "." and ".." may answer its first batch with "not found".
        bool empty = batch == FileIdBothDirectoryRestartInfo && ended == ERROR_FILE_NOT_FOUND;
        if (ended != ERROR_NO_MORE_FILES && !empty) return std::nullopt;
        return entries;
    }
    OpenedFolder open(std::string_view name) override { return open_at(child(name)); }
    bool remove_link(std::string_view name, bool folder_link) override { return remove_link_at(child(name), folder_link); }
    bool remove_file(std::string_view name) override { return remove_file_at(child(name)); }
    bool remove_empty_dir(std::string_view name) override { return remove_empty_dir_at(child(name)); }
    bool clear_read_only(std::string_view name) override { return clear_read_only_at(child(name)); }

private:
    fs::Path child(std::string_view name) const { return path_ / fs::from_utf8(name); }

    fs::Path path_;
    Handle handle_;
};

OpenedFolder open_at(const fs::Path& path) {
    Handle folder(CreateFileW(long_form(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!folder) return std::unexpected(NotAFolder::unreadable);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(folder.get(), &info)) return std::unexpected(NotAFolder::unreadable);
    // Checked on the handle: whatever the name showed before, this is what was opened.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return std::unexpected(NotAFolder::link);
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return std::unexpected(NotAFolder::other);
    return std::make_unique<WinFolder>(fs::extended_length_path(path), std::move(folder));
}

class SystemProfileFs final : public FileLayerProfileFs {
public:
    std::expected<FileAttributes, SysError> attributes(const fs::Path& path) override {
        if (path.empty() || path.native().find(L'\0') != std::wstring::npos)
            return std::unexpected(SysError{ERROR_INVALID_NAME});
        // GetFileAttributesW reports a link's own attributes; it does not follow it.
        DWORD attrs = GetFileAttributesW(long_form(path).c_str());
        if (attrs == INVALID_FILE_ATTRIBUTES) return std::unexpected(last_sys_error());
        return attributes_from(attrs);
    }
    OpenedFolder open_folder(const fs::Path& path) override { return open_at(path); }
    bool remove_link(const fs::Path& path, bool folder_link) override { return remove_link_at(path, folder_link); }
    bool remove_file(const fs::Path& path) override { return remove_file_at(path); }
    bool remove_empty_dir(const fs::Path& path) override { return remove_empty_dir_at(path); }
    bool clear_read_only(const fs::Path& path) override { return clear_read_only_at(path); }
};

}  // namespace

ProfileFs& system_profile_fs() {
    static SystemProfileFs instance;
    return instance;
}

}  // namespace tessaro::runtime
