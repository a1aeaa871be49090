#include "runtime/launch.h"

#include <map>
#include <mutex>
#include <thread>
#include <tuple>

#include "core/durable_save.h"
#include "core/text.h"
#include "runtime/process_map.h"
#include "store/store.h"

namespace tessaro::runtime {
namespace {

constexpr std::string_view kAppDataMarker = "appdata_moved_notified";
constexpr int kDiagnosisAttempts = 30;
constexpr std::chrono::milliseconds kDiagnosisPause{100};
constexpr int kWindowAttempts = 50;
constexpr std::chrono::milliseconds kWindowPause{100};

struct NoticeThreads {
    std::mutex lock;
    std::vector<std::thread> threads;
};

// Never destroyed: window mode never joins its notice threads, and destroying a list that still
// holds one at the process's exit would end the program in std::terminate instead.
NoticeThreads& notice_threads() {
    static NoticeThreads& list = *new NoticeThreads;
    return list;
}

bool is_named(std::string_view exe_name, std::initializer_list<std::string_view> names) {
    for (std::string_view name : names)
        if (equals_ignoring_ascii_case(exe_name, name)) return true;
    return false;
}

bool is_wechat_image(std::string_view exe_name) { return is_named(exe_name, {"weixin.exe", "wechat.exe"}); }

}  // namespace

bool is_wechat_title(std::string_view title) {
    return title == "微信" || equals_ignoring_ascii_case(title, "weixin") || equals_ignoring_ascii_case(title, "wechat");
}

bool is_main_window_candidate(std::string_view class_name, std::string_view title) {
    return class_name.starts_with("Qt") && !title.empty();
}

std::optional<WindowId> pick_main_window(const std::vector<WindowInfo>& candidates) {
    const WindowInfo* best = nullptr;
    auto key = [](const WindowInfo& info) { return std::tuple(info.visible, info.title_is_wechat, info.area); };
    for (const WindowInfo& info : candidates)
        if (!best || key(info) >= key(*best)) best = &info;  // the later one wins among equals
    if (!best) return std::nullopt;
    return best->window;
}

std::optional<std::string> moved_appdata_value(const std::optional<std::string>& registry_value) {
    if (!registry_value) return std::nullopt;
    std::string value(trim_white_space(*registry_value));
    if (value.empty()) return std::nullopt;
    constexpr std::string_view kProfileVariable = "%USERPROFILE%";
    if (value.size() >= kProfileVariable.size() &&
        equals_ignoring_ascii_case(std::string_view(value).substr(0, kProfileVariable.size()), kProfileVariable))
        return std::nullopt;
    return value;
}

std::string appdata_notice_text(std::string_view value) {
    return "这台电脑的 AppData 文件夹被设置到了 " + std::string(value) +
           "，微信会按这个位置存登录记录，所以各个分身的登录记录是共用的。\n\n"
           "分身照样可以同时打开。打开后如果显示的是别的微信号，在登录窗口点「切换账号」，换成这个分身要登录的号就行。\n\n"
           "这条提醒只出现这一次。";
}

void notify_moved_appdata(const std::string& value) {
    auto data = store::app_data_dir();
    if (!data) return;
    fs::Path marker = *data / fs::from_utf8(kAppDataMarker);
    // Only a marker known to be absent calls for the notice: one that cannot be examined may well
    // be there.
    if (auto present = fs::is_present(marker); !present || *present) return;
    (void)fs::create_directories(*data);
    // Written before the box is shown: the notice appears once, even if the program ends meanwhile.
    if (!fs::save_durably(marker, value)) return;
    std::string text = appdata_notice_text(value);
    std::lock_guard guard(notice_threads().lock);
    try {
        notice_threads().threads.emplace_back([text = std::move(text)] {
            try {
                show_notice_box(text);
            } catch (...) {
            }
        });
    } catch (const std::system_error&) {
        // No thread for the box: the launch goes on without the notice.
    }
}

void join_notice_threads() {
    std::vector<std::thread> threads;
    {
        std::lock_guard guard(notice_threads().lock);
        threads.swap(notice_threads().threads);
    }
    for (std::thread& thread : threads)
        if (thread.joinable()) thread.join();
}

WindowWait wait_for_first_window(const WindowWaitSteps& steps) {
    for (int attempt = 0; attempt < kWindowAttempts; ++attempt) {
        steps.sleep(kWindowPause);
        if (!steps.alive()) return WindowWait::exited;
        bool shown = steps.has_window();
        steps.apply_identity();
        if (shown) return WindowWait::shown;
    }
    return WindowWait::no_window;
}

bool has_foreign_wechat(const std::vector<ProcessEntry>& processes, const std::set<std::uint32_t>& ours) {
    std::map<std::uint32_t, const ProcessEntry*> by_pid;
    for (const ProcessEntry& entry : processes) by_pid.emplace(entry.pid, &entry);
    for (const ProcessEntry& entry : processes) {
        if (!is_wechat_image(entry.exe_name) || ours.contains(entry.pid) || ours.contains(entry.parent_pid)) continue;
        auto parent = by_pid.find(entry.parent_pid);
        // WeChat's own helper processes have a WeChat parent.
        if (parent != by_pid.end() && is_wechat_image(parent->second->exe_name)) continue;
        return true;
    }
    return false;
}

std::string diagnose_early_exit(const std::string& id, std::uint32_t pid, std::uint64_t launch_time,
                                const ExitDiagnosisSteps& steps) {
    // Left behind, the entry names an ended process: not running. Only this launch's own entry goes.
    (void)forget_instance_pid(id, pid);
    for (int attempt = 0; attempt < kDiagnosisAttempts; ++attempt) {
        // WeChat ends at once while an update installs: its marker changes, or its updater or
        // Windows' elevation prompt runs.
        if (auto written = steps.update_marker_time(); written && *written > launch_time)
            return std::string(kUpgradeText);
        for (const ProcessEntry& entry : steps.processes())
            if (is_named(entry.exe_name, {"consent.exe", "weixinupdate.exe"})) return std::string(kUpgradeText);
        steps.sleep(kDiagnosisPause);
    }
    std::set<std::uint32_t> ours;
    for (const auto& [other, other_pid] : read_pid_map()) ours.insert(other_pid);
    ours.insert(pid);
    return std::string(has_foreign_wechat(steps.processes(), ours) ? kForeignWeChatText : kGenericExitText);
}

}  // namespace tessaro::runtime
