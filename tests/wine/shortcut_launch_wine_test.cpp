// tessaro.exe --launch <id> as a desktop shortcut starts it, for the paths that end in a
// warning box. The box is read and closed by the press_message_box helper, as a user would.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include "../unit/test_env.h"
#include "registry_fixture.h"
#include "../unit/two_instances.h"
#include "core/command_line.h"
#include "core/process_lock.h"
#include "fake_wechat_record.h"
#include "runtime/process_map.h"
#include "started_process.h"
#include "win/child_process.h"
#include "core/win_handle.h"
#include "core/utf16.h"
#include "wine_paths.h"

namespace tessaro {
namespace {

using test::kTwoInstancesJson;

// The program with a user of its own (APPDATA, USERPROFILE, no WeChat anywhere unless the
// store's folder says where), started through run_with_env because Wine resets those variables
// at a process start. `fake_env` (NAME=value) steers the fake WeChat. The program, its boxes and
// the WeChat it started end with the launcher when the test leaves early (the launcher's job).
test::StartedProgram start_shortcut_process(const test::TempDir& user, const std::vector<std::string>& launch_args,
                                            const std::vector<std::string>& fake_env = {}) {
    const std::string root = user.utf8();
    std::vector<std::string> args{test::built_program("fixtures/run_with_env.exe"),
                                  "FAKE_WECHAT_MODE=",
                                  "FAKE_WECHAT_RECORD=",
                                  "FAKE_WECHAT_STARTS=",
                                  "APPDATA=" + root + "\\AppData\\Roaming",
                                  "LOCALAPPDATA=" + root + "\\AppData\\Local",
                                  "USERPROFILE=" + root,
                                  "ProgramFiles=" + root + "\\Program Files",
                                  "ProgramFiles(x86)=" + root + "\\Program Files (x86)"};
    args.insert(args.end(), fake_env.begin(), fake_env.end());
    args.push_back("--");
    args.push_back(test::built_program("tessaro.exe"));
    args.insert(args.end(), launch_args.begin(), launch_args.end());
    std::wstring line = widen(join_windows_command_line(args));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    EXPECT_TRUE(CreateProcessW(widen(args[0]).c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &si, &pi));
    CloseHandle(pi.hThread);
    return test::StartedProgram(Handle(pi.hProcess));
}

// The text of the next box captioned "Tessaro", which is then closed with OK.
std::string press_tessaro_box() {
    auto pressed = win::run_captured(test::built_program("fixtures/press_message_box.exe"),
                                     {"Tessaro"}, win::ErrorStream::apart);
    EXPECT_TRUE(pressed && pressed->exit_code == 0) << "no box captioned Tessaro";
    return pressed ? pressed->output : std::string();
}

// A fresh user whose data folder holds the given instances.json; the folder's path.
fs::Path prepare_user(const test::TempDir& user, std::string_view store) {
    fs::Path data = user.path() / "AppData" / "Roaming" / "com.ostrell.velmora";
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(user.path() / "AppData" / "Local");
    EXPECT_TRUE(fs::write_all(data / "instances.json", store).has_value());
    return data;
}

DWORD exit_code_within(HANDLE process, DWORD milliseconds) {
    if (WaitForSingleObject(process, milliseconds) != WAIT_OBJECT_0) return STILL_ACTIVE;
    DWORD code = 99;
    GetExitCodeProcess(process, &code);
    return code;
}

TEST(ShortcutLaunchBoxes, EachFailureShowsItsTextAndTheProcessExitsZero) {
    struct Case {
        const char* what;
        std::string_view store;
        std::vector<std::string> args;
        std::string text;  // the start of it, for the store's texts
    };
    const Case cases[] = {
        {"an instance deleted after its shortcut was made", kTwoInstancesJson, {"--launch", "tq9"},
         "这个分身已经删除了，桌面上的快捷方式可以直接删掉"},
        {"an empty id", kTwoInstancesJson, {"--launch", ""}, "这个分身已经删除了，桌面上的快捷方式可以直接删掉"},
        {"no WeChat installed", kTwoInstancesJson, {"--launch", "tq3"},
         "没有找到官方微信，请先在主界面手动选择 Weixin.exe"},
        {"a corrupt store", "{\"next_index\": 2, \"instances\": [}", {"--launch", "tq2"}, "配置文件损坏："},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir user;
        fs::Path data = prepare_user(user, c.store);

        test::StartedProgram process = start_shortcut_process(user, c.args);
        std::string text = press_tessaro_box();
        EXPECT_TRUE(text.starts_with(c.text)) << text;
        if (!c.text.ends_with("：")) {
            EXPECT_EQ(text, c.text);
        }
        EXPECT_EQ(exit_code_within(process.get(), 150'000), 0u);  // bounded for a hang only
        EXPECT_FALSE(fs::has_metadata(data / "windows_pids.json"));  // nothing was started
    }
}

// A WeChat path in the user's settings: the fake.
void use_fake_wechat(const fs::Path& data) {
    ASSERT_TRUE(fs::write_all(data / "windows.json", "{\n  \"wechat_path\": " +
                                                         nlohmann::json(test::built_program("fixtures/wechat/Weixin.exe")).dump() +
                                                         "\n}")
                    .has_value());
}

// The pids of the fake WeChats started on the profile, as their start log says.
std::vector<std::uint32_t> started_wechats(const fs::Path& log) {
    std::vector<std::uint32_t> pids;
    std::string text = fs::read_all(log).value_or("");
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) break;
        pids.push_back(static_cast<std::uint32_t>(std::stoul(text.substr(at, text.find(' ', at) - at))));
        at = end + 1;
    }
    return pids;
}

// Ends a WeChat the test caused to start, known by its id only, while that id is still its.
void end_wechat(std::uint32_t pid, ULONGLONG began) {
    Handle process = test::open_started_process(pid, L"Weixin.exe", began);
    if (!process) return;
    TerminateProcess(process.get(), 0);
    WaitForSingleObject(process.get(), 10'000);
}

// A shortcut double-clicked again while WeChat is slow to show: the launches cross, one starts WeChat
// and records it, the others bring it forward. Each stays only while it watches that WeChat (one
// watcher per instance), so all but one end at once.
TEST(ShortcutLaunches, SeveralAtOnceStartOneWeChatTheOneRecorded) {
    const ULONGLONG began = test::system_time_now();
    test::TempDir user;
    fs::Path data = prepare_user(user, kTwoInstancesJson);
    use_fake_wechat(data);
    const fs::Path starts = user.path() / "starts.txt";
    constexpr int kLaunches = 3;
    std::vector<test::StartedProgram> launches;
    for (int i = 0; i < kLaunches; ++i)
        launches.push_back(start_shortcut_process(user, {"--launch", "tq2"}, {"FAKE_WECHAT_STARTS=" + fs::to_utf8(starts)}));
    // Runs before the launches are ended: a WeChat outlives the launch that started it once that
    // launch has ended by itself.
    struct Cleanup {
        fs::Path starts;
        ULONGLONG began;
        ~Cleanup() {
            for (std::uint32_t pid : started_wechats(starts)) end_wechat(pid, began);
        }
    } cleanup{starts, began};

    // Bounded for a hang only: starting Wine programs on a loaded machine is slow.
    int ended = 0;
    for (test::StartedProgram& launch : launches) {
        if (WaitForSingleObject(launch.get(), 0) == WAIT_OBJECT_0) ++ended;
    }
    for (auto until = GetTickCount64() + 150'000; ended < kLaunches - 1 && GetTickCount64() < until; Sleep(100)) {
        ended = 0;
        for (test::StartedProgram& launch : launches) {
            if (WaitForSingleObject(launch.get(), 0) == WAIT_OBJECT_0) {
                ++ended;
                EXPECT_EQ(exit_code_within(launch.get(), 0), 0u);
            }
        }
    }
    ASSERT_EQ(ended, kLaunches - 1) << "the launches that found WeChat running did not end";

    auto map = runtime::parse_pid_map(fs::read_all(data / "windows_pids.json").value_or(""));
    ASSERT_TRUE(map && map->contains("tq2"));
    // The others ended once that WeChat had shown its window or their wait for it had run out, so its
    // start line may still be on its way (bounded for a hang only).
    std::vector<std::uint32_t> started;
    for (auto until = GetTickCount64() + 150'000; GetTickCount64() < until; Sleep(100)) {
        started = started_wechats(starts);
        if (started.size() > 1 || std::ranges::find(started, map->at("tq2")) != started.end()) break;
    }
    ASSERT_EQ(started.size(), 1u) << fs::read_all(starts).value_or("");
    EXPECT_EQ(map->at("tq2"), started[0]);
    Handle wechat = test::open_started_process(started[0], L"Weixin.exe", began);
    ASSERT_TRUE(wechat) << "the WeChat started is gone";

    // The last one watches that WeChat, and ends with it.
    TerminateProcess(wechat.get(), 0);
    for (test::StartedProgram& launch : launches) EXPECT_EQ(exit_code_within(launch.get(), 150'000), 0u);
}

// A successful open with AppData moved out of the profile: the launch's notice box keeps the
// process alive after the instance's WeChat has ended, until the user closes it.
TEST(ShortcutLaunchBoxes, TheAppDataNoticeIsWaitedForAfterTheWatcherEnds) {
    using namespace std::chrono_literals;
    const ULONGLONG began = test::system_time_now();
    test::ScopedRegistryValue moved(HKEY_CURRENT_USER,
                                    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                                    "AppData", "D:\\Data\\AppData\\Roaming", REG_EXPAND_SZ);
    ASSERT_TRUE(moved.ok());
    test::TempDir user;
    fs::Path data = prepare_user(user, kTwoInstancesJson);
    use_fake_wechat(data);
    const fs::Path record = user.path() / "record.txt";

    test::StartedProgram process =
        start_shortcut_process(user, {"--launch", "tq2"}, {"FAKE_WECHAT_RECORD=" + fs::to_utf8(record)});
    // The opened WeChat, as the process map records it, once it has shown its window, as a user sees
    // it before closing it (bounded for a hang only: a loaded machine may take long to show it).
    std::optional<std::uint32_t> wechat;
    bool shown = false;
    for (auto until = GetTickCount64() + 120'000; !shown && GetTickCount64() < until; Sleep(100)) {
        if (auto text = fs::read_all(data / "windows_pids.json"))
            if (auto map = runtime::parse_pid_map(*text); map && map->contains("tq2")) wechat = map->at("tq2");
        auto fields = test::read_fake_record(record);
        shown = wechat && fields.contains("SHOWN") && fields["PID"] == std::to_string(*wechat);
    }
    ASSERT_TRUE(wechat.has_value()) << "no WeChat recorded for tq2";
    ASSERT_TRUE(shown) << "WeChat never showed its window";
    // The launch may not have seen that window yet (it looks every 100 ms, for 5 s at most): ended
    // before then, WeChat would be one that quit at once, and a second box would say so. The launch
    // holds the instance's lock until its wait is over.
    ASSERT_TRUE(fs::ProcessLock::acquire(data / "tq2.profile.lock", 120s).has_value())
        << "the launch never let go of the instance's lock";
    EXPECT_EQ(exit_code_within(process.get(), 1000), STILL_ACTIVE);  // watching while WeChat runs

    Handle wechat_process = test::open_started_process(*wechat, L"Weixin.exe", began);
    ASSERT_TRUE(wechat_process);
    TerminateProcess(wechat_process.get(), 0);
    EXPECT_EQ(exit_code_within(process.get(), 3000), STILL_ACTIVE);  // the notice is still open

    std::string notice = press_tessaro_box();
    EXPECT_TRUE(notice.starts_with("这台电脑的 AppData 文件夹被设置到了 D:\\Data\\AppData\\Roaming，")) << notice;
    EXPECT_EQ(exit_code_within(process.get(), 150'000), 0u);
    EXPECT_TRUE(fs::has_metadata(data / "appdata_moved_notified"));
}

}  // namespace
}  // namespace tessaro
