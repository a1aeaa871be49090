/*
 * Windows versions of the platform calls, built on the Win32 file, folder and process functions.
 */
#include <windows.h>

#include "icon/icon_platform.h"
#include "core/win_handle.h"
#include "win/std_streams.h"

namespace tessaro::icon {

std::expected<std::int64_t, SysError> file_write_time(const fs::Path& path) {
    // Opening the file (no access rights needed) follows links to the file they name.
    Handle file(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    // Backup semantics lets the call open folders as well as files.
    if (!file) return std::unexpected(last_sys_error());
    FILETIME written;
    if (!GetFileTime(file.get(), nullptr, nullptr, &written)) return std::unexpected(last_sys_error());
    // The two 32-bit halves are joined into one 64-bit tick count.
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime);
}

std::vector<fs::Path> default_badge_fonts() {
    wchar_t buffer[MAX_PATH];
    UINT length = GetWindowsDirectoryW(buffer, MAX_PATH);
    // The call returns 0 on failure, or a length of MAX_PATH or more when the buffer is too short;
    // either case falls back to C:\Windows.
    fs::Path windows = length > 0 && length < MAX_PATH ? fs::Path(std::wstring(buffer, length)) : fs::Path(L"C:\\Windows");
    fs::Path fonts = windows / L"Fonts";
    return {fonts / L"msyhbd.ttc", fonts / L"msyh.ttc", fonts / L"simhei.ttf"};
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(GetCurrentProcessId()); }

void write_error_line(std::string_view line) { win::write_stderr_line(line); }

}  // namespace tessaro::icon
