#pragma once
// Launching an instance's WeChat with its own profile, or bringing its running window forward.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/fs.h"
#include "core/result.h"
#include "runtime/profile_lock.h"
#include "runtime/profile_preparation.h"
#include "runtime/taskbar_identity.h"

namespace tessaro::runtime {

// Starts or focuses the instance's WeChat; blocks while it waits for the first window. The caller
// took the instance's profile lock before it read the store, and hands it over: the process map is
// read under it (a running WeChat is brought forward), and it is let go when the launch returns,
// after a started WeChat was recorded and has shown its window (or the wait for it ended), so
// crossing opens start one WeChat and the others find it running.
Status launch_instance(ProfileLock held, std::string_view id, std::string_view name, const fs::Path& exe);
// The same with the profile preparation's outside world (file system, known folders, helper
// programs) given; the known folders also locate the user's own WeChat update marker.
Status launch_instance(ProfileLock held, std::string_view id, std::string_view name, const fs::Path& exe,
                       const ProfileHost& host);

// Waits for every notice box that launches of this process opened.
void join_notice_threads();

// The texts a launch answers with.
inline constexpr std::string_view kNoProfileFolder = "找不到当前用户的个人文件夹，没法给分身准备独立的微信目录";
inline constexpr std::string_view kStartFailed = "启动微信失败：";
// WeChat started, but its process id could not be written to the process map.
inline constexpr std::string_view kNotRecorded = "微信已经打开，但记录它的进程失败：";
// The instance's profile folder stayed locked by its deletion (or another launch) past the wait.
inline constexpr std::string_view kProfileBusy = "分身的微信目录正在删除或整理中，请稍后再打开：";
inline constexpr std::string_view kUpgradeText =
    "微信正在自动升级：请在弹出的 Windows 授权框里点「是」，等升级完成再打开这个分身。";
inline constexpr std::string_view kForeignWeChatText =
    "有一个不是从Tessaro打开的微信开着（多半是微信升级完自己打开的，或是你直接打开的官方微信）。它停在登录界面时，"
    "官方微信不让再开新的。先在那个微信里登录，或把它退出，再打开这个分身。";
inline constexpr std::string_view kGenericExitText =
    "微信启动后马上退出了，没有开出新窗口。常见原因有两种：一是另一个微信还停在扫码登录界面，官方微信这时不让再开新的，"
    "先把那个微信扫码登录或退出；二是微信在安装新版本，等它装完。处理好再打开这个分身";

// Choosing the window to bring forward.
struct WindowInfo {
    bool visible = false;
    bool title_is_wechat = false;
    std::int64_t area = 0;
    WindowId window = 0;
};
// Exactly "微信", or "weixin" / "wechat" in any ASCII letter case.
bool is_wechat_title(std::string_view title);
// A class name that begins with "Qt" and a title that is not empty.
bool is_main_window_candidate(std::string_view class_name, std::string_view title);
// The candidate with the greatest (visible, title_is_wechat, area); the later one among equals.
std::optional<WindowId> pick_main_window(const std::vector<WindowInfo>& candidates);

// The AppData check: the trimmed registry value when it points outside the user's profile
// (it does not begin with %USERPROFILE%), else nothing.
std::optional<std::string> moved_appdata_value(const std::optional<std::string>& registry_value);
std::string appdata_notice_text(std::string_view value);
// Shows the notice once per data folder: writes the marker, then opens the box on a thread of
// its own. Nothing happens when the marker exists or cannot be written.
void notify_moved_appdata(const std::string& value);

// One process of a system snapshot.
struct ProcessEntry {
    std::string exe_name;
    std::uint32_t pid = 0;
    std::uint32_t parent_pid = 0;
};
std::vector<ProcessEntry> list_processes();

// weixin.exe or wechat.exe whose pid and parent's pid are both unknown to us and whose parent
// (looked up in the same snapshot) is not itself WeChat.
bool has_foreign_wechat(const std::vector<ProcessEntry>& processes, const std::set<std::uint32_t>& ours);

// What the diagnosis of an early exit reaches outside the process map, replaceable in tests.
struct ExitDiagnosisSteps {
    // Last-write time (FILETIME ticks) of the user's own update.data; nothing when unreadable.
    std::function<std::optional<std::uint64_t>()> update_marker_time;
    std::function<std::vector<ProcessEntry>()> processes;
    std::function<void(std::chrono::milliseconds)> sleep;
};
// WeChat pid, started at launch_time, ended before showing a window: removes the instance's map
// entry and gives the upgrade, foreign or generic text.
std::string diagnose_early_exit(const std::string& id, std::uint32_t pid, std::uint64_t launch_time,
                                const ExitDiagnosisSteps& steps);

// What the wait for WeChat's first window reaches, replaceable in tests.
struct WindowWaitSteps {
    std::function<void(std::chrono::milliseconds)> sleep;
    std::function<bool()> alive;           // the started WeChat still runs
    std::function<bool()> has_window;      // it shows a usable window
    std::function<void()> apply_identity;  // the instance's taskbar identity on its windows
};
enum class WindowWait { shown, exited, no_window };
// Up to 50 attempts 100 ms apart. Every attempt that finds WeChat alive applies the taskbar
// identity, the one that sees the window included, so that window never shows as plain WeChat.
WindowWait wait_for_first_window(const WindowWaitSteps& steps);

// The body of a notice thread: an information box captioned "Tessaro", on top.
void show_notice_box(const std::string& text);

}  // namespace tessaro::runtime
