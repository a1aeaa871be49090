#include <windows.h>

#include "core/fs.h"
#include "win/handle.h"

namespace tessaro::fs {
namespace {
std::unexpected<SysError> last_error() { return std::unexpected(last_sys_error()); }
}  // namespace

bool has_metadata(const Path& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    return GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) != 0;
}

std::expected<std::string, SysError> read_all(const Path& path) {
    win::Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return last_error();
    std::string data;
    char buf[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), buf, sizeof buf, &got, nullptr)) return last_error();
        if (got == 0) break;
        data.append(buf, got);
    }
    return data;
}

std::expected<void, SysError> write_all(const Path& path, std::string_view data) {
    // Readers may hold the file open meanwhile (they see old, new or torn text, never block the write).
    win::Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return last_error();
    while (!data.empty()) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file.get(), data.data(), chunk, &written, nullptr)) return last_error();
        data.remove_prefix(written);
    }
    return {};
}

std::expected<void, SysError> create_directories(const Path& path) {
    if (path.empty()) return {};
    DWORD attrs = GetFileAttributesW(path.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES) {
        if (attrs & FILE_ATTRIBUTE_DIRECTORY) return {};
        return std::unexpected(SysError{ERROR_ALREADY_EXISTS});
    }
    Path parent = path.parent_path();
    if (!parent.empty() && parent != path) {
        if (auto made = fs::create_directories(parent); !made) return made;
    }
    if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return last_error();
    return {};
}

std::expected<void, SysError> rename_replace(const Path& from, const Path& to) {
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return last_error();
    return {};
}

std::expected<void, SysError> remove_file(const Path& path) {
    if (!DeleteFileW(path.c_str())) return last_error();
    return {};
}

Path user_temp_folder() {
    using GetTempPath2 = DWORD(WINAPI*)(DWORD, LPWSTR);
    static const auto get_temp_path2 = reinterpret_cast<GetTempPath2>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W")));
    wchar_t buffer[MAX_PATH + 2];
    DWORD length = get_temp_path2 ? get_temp_path2(MAX_PATH + 2, buffer) : GetTempPathW(MAX_PATH + 2, buffer);
    if (length == 0 || length > MAX_PATH + 1) return Path(L"C:\\Windows\\Temp");
    return Path(std::wstring(buffer, length));
}

}  // namespace tessaro::fs
