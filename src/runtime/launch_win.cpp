#include <windows.h>
#include <objbase.h>
#include <tlhelp32.h>

#include <algorithm>
#include <thread>

#include "runtime/launch.h"
#include "runtime/process_map.h"
#include "runtime/profile_paths.h"
#include "win/child_process.h"
#include "core/win_handle.h"
#include "win/registry.h"
#include "core/utf16.h"

namespace tessaro::runtime {
namespace {

std::string window_text(HWND window, int (*read)(HWND, LPWSTR, int)) {
    wchar_t buffer[256];
    int n = read(window, buffer, 256);
    return narrow(std::wstring_view(buffer, n > 0 ? static_cast<size_t>(n) : 0));
}

int read_class(HWND window, LPWSTR buffer, int size) { return GetClassNameW(window, buffer, size); }
int read_title(HWND window, LPWSTR buffer, int size) { return GetWindowTextW(window, buffer, size); }

WindowInfo describe_window(HWND window, const std::string& title) {
    RECT rect{};
    GetWindowRect(window, &rect);
    std::int64_t width = std::max<std::int64_t>(rect.right - rect.left, 0);
    std::int64_t height = std::max<std::int64_t>(rect.bottom - rect.top, 0);
    return WindowInfo{IsWindowVisible(window) != FALSE, is_wechat_title(title), width * height,
                      reinterpret_cast<WindowId>(window)};
}

// Brings the process's main window to the front; nothing when it has no candidate. Never waits for
// WeChat's own thread (the caller holds the instance's lock, and a hung WeChat must stay stoppable):
// ShowWindow on another process's window would wait for it to answer, ShowWindowAsync does not.
void focus_main_window(std::uint32_t pid) {
    std::vector<WindowInfo> candidates;
    for (WindowId id : process_top_level_windows(pid)) {
        HWND window = reinterpret_cast<HWND>(id);
        std::string title = window_text(window, read_title);
        if (is_main_window_candidate(window_text(window, read_class), title))
            candidates.push_back(describe_window(window, title));
    }
    auto chosen = pick_main_window(candidates);
    if (!chosen) return;
    HWND window = reinterpret_cast<HWND>(*chosen);
    if (IsIconic(window))
        ShowWindowAsync(window, SW_RESTORE);
    else if (!IsWindowVisible(window))
        ShowWindowAsync(window, SW_SHOW);
    SetForegroundWindow(window);
}

// A visible window that is not a tool window and has a client area.
bool has_shown_window(std::uint32_t pid) {
    for (WindowId id : process_top_level_windows(pid)) {
        HWND window = reinterpret_cast<HWND>(id);
        if (!IsWindowVisible(window) || (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW)) continue;
        RECT client{};
        if (GetClientRect(window, &client) && client.right > client.left && client.bottom > client.top) return true;
    }
    return false;
}

std::optional<std::string> appdata_registry_value() {
    return win::read_registry_text(HKEY_CURRENT_USER,
                                   "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                                   "AppData", KEY_READ);
}

std::uint64_t ticks(const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

std::uint64_t system_time_now() {
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    return ticks(now);
}

// The last-write time of the file the path leads to (links followed).
std::optional<std::uint64_t> file_written_at(const fs::Path& path) {
    Handle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    FILETIME written{};
    if (!file || !GetFileTime(file.get(), nullptr, nullptr, &written)) return std::nullopt;
    return ticks(written);
}

ExitDiagnosisSteps system_diagnosis_steps(const ProfileHost& host) {
    std::optional<fs::Path> marker;
    if (auto roaming = host.known_folder(kRoamingAppDataFolder))
        marker = join_relative(*roaming, "Tencent\\xwechat\\update\\update.data");
    return ExitDiagnosisSteps{
        .update_marker_time = [marker]() -> std::optional<std::uint64_t> {
            if (!marker) return std::nullopt;
            return file_written_at(*marker);
        },
        .processes = list_processes,
        .sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
    };
}

std::expected<win::Child, SysError> start_wechat(const fs::Path& exe, const fs::Path& profile) {
    std::wstring environment = win::environment_block_with({
        {L"USERPROFILE", profile.wstring()},
        {L"APPDATA", join_relative(profile, "AppData\\Roaming").wstring()},
        {L"LOCALAPPDATA", join_relative(profile, "AppData\\Local").wstring()},
    });
    win::ChildSpec plan;
    plan.application = exe.wstring();
    plan.command_line = L"\"" + plan.application + L"\"";
    plan.environment = &environment;
    plan.working_folder = exe.has_parent_path() ? exe.parent_path().wstring() : std::wstring(L".");
    win::share_own_std_handles(plan);
    return win::start_child(plan);
}

}  // namespace

std::vector<ProcessEntry> list_processes() {
    std::vector<ProcessEntry> processes;
    Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return processes;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        std::wstring_view name(entry.szExeFile, wcsnlen(entry.szExeFile, std::size(entry.szExeFile)));
        processes.push_back(ProcessEntry{narrow(name), entry.th32ProcessID, entry.th32ParentProcessID});
    }
    return processes;
}

void show_notice_box(const std::string& text) {
    std::wstring wide = widen(text);
    MessageBoxW(nullptr, wide.c_str(), L"Tessaro", MB_ICONINFORMATION | MB_SETFOREGROUND | MB_TOPMOST);
}

Status launch_instance([[maybe_unused]] ProfileLock held, std::string_view id, std::string_view name,
                       const fs::Path& exe, const ProfileHost& host) {
    std::string instance(id);
    // A map that cannot be read may well name a running WeChat: a second one on the same profile
    // is what starting now would risk.
    auto running = recorded_pid(id);
    if (!running) return fail_with(kPidMapUnreadable, describe(running.error()));
    if (*running && is_wechat_process_alive(**running)) {
        focus_main_window(**running);
        return {};
    }
    if (auto moved = moved_appdata_value(appdata_registry_value())) notify_moved_appdata(*moved);

    auto profile = instance_profile_dir(id);
    if (!profile) return fail(std::string(kNoProfileFolder));
    if (auto prepared = prepare_instance_profile(*profile, host); !prepared) return prepared;

    std::uint64_t launch_time = system_time_now();
    auto child = start_wechat(exe, *profile);
    if (!child) return fail_with(kStartFailed, describe(child.error()));
    std::uint32_t pid = GetProcessId(child->process.get());
    // Unrecorded, this WeChat would show as not running and a second open would start another on
    // the same profile: the launch goes on (WeChat is up) but answers that it could not be recorded.
    auto recorded = remember_instance_pid(instance, pid);
    // `held` is let go only on return: a stop or a deletion that crossed this launch waits until its
    // WeChat has shown a window or its early exit has been explained, so it is never taken for one,
    // and another open waits to bring that window forward.

    (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    TaskbarIdentity identity = new_taskbar_identity(id, name);
    WindowWait waited = wait_for_first_window({
        .sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
        .alive = [pid] { return is_wechat_process_alive(pid); },
        .has_window = [pid] { return has_shown_window(pid); },
        .apply_identity = [&identity, pid] { apply_taskbar_identity(identity, pid); },
    });
    if (waited == WindowWait::exited)
        return fail(diagnose_early_exit(instance, pid, launch_time, system_diagnosis_steps(host)));
    if (!recorded) return fail_with(kNotRecorded, describe(recorded.error()));
    // Shown, or no window yet: WeChat stays running and recorded either way.
    return {};
}

Status launch_instance(ProfileLock held, std::string_view id, std::string_view name, const fs::Path& exe) {
    return launch_instance(std::move(held), id, name, exe, system_profile_host());
}

}  // namespace tessaro::runtime
