#include <windows.h>

#include "runtime/wechat_discovery_fs.h"
#include "win/handle.h"
#include "win/utf.h"

namespace tessaro::runtime {
namespace {

// A path holding a NUL cannot name anything; Win32 would silently cut it short instead.
bool has_nul(const fs::Path& path) { return path.native().find(L'\0') != std::wstring::npos; }

// The attributes of what the path leads to, following links (the way opening it does).
std::optional<DWORD> followed_attributes(const fs::Path& path) {
    win::Handle file(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
    return info.dwFileAttributes;
}

}  // namespace

std::optional<std::vector<FolderEntry>> list_folder(const fs::Path& folder) {
    if (has_nul(folder) || folder.empty()) return std::nullopt;
    WIN32_FIND_DATAW data{};
    win::FindHandle find(FindFirstFileExW((folder / L"*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
    if (!find.valid()) return std::nullopt;
    std::vector<FolderEntry> entries;
    do {
        std::wstring_view name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        bool is_folder = false;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            auto followed = followed_attributes(folder / std::wstring(name));
            if (!followed) continue;  // a broken link cannot be examined
            is_folder = (*followed & FILE_ATTRIBUTE_DIRECTORY) != 0;
        } else {
            is_folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        }
        entries.push_back(FolderEntry{win::narrow(name), is_folder});
    } while (FindNextFileW(find.get(), &data));
    return entries;
}

bool names_existing_file(const fs::Path& path) {
    if (has_nul(path) || path.empty()) return false;
    auto attributes = followed_attributes(path);
    return attributes && (*attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace tessaro::runtime
