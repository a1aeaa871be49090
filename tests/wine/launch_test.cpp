// Launching the fake WeChat for real: its profile, its record in the process map, focusing, the
// AppData notice box, and the early-exit diagnosis with a fake updater and a foreign WeChat.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>

#include "../unit/test_env.h"
#include "../unit/two_instances.h"
#include "registry_fixture.h"
#include "core/process_lock.h"
#include "fake_wechat_record.h"
#include "process_windows.h"
#include "runtime/launch.h"
#include "runtime/process_map.h"
#include "runtime/profile_lock.h"
#include "runtime/profile_paths.h"
#include "runtime/stop_instance.h"
#include "started_process.h"
#include "win/child_process.h"
#include "core/win_handle.h"
#include "core/utf16.h"
#include "wine_paths.h"

namespace tessaro::runtime {
namespace {

using namespace std::chrono_literals;

const std::string kShellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

void end_process(HANDLE process) {
    TerminateProcess(process, 9);
    WaitForSingleObject(process, 5000);
}

// The process's visible top-level window, once it has one (null after two minutes, a hang: a loaded
// machine may take long to start a Wine program).
HWND visible_window(std::uint32_t pid) {
    for (auto until = std::chrono::steady_clock::now() + 2min; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(50ms))
        for (WindowId id : process_top_level_windows(pid))
            if (IsWindowVisible(reinterpret_cast<HWND>(id))) return reinterpret_cast<HWND>(id);
    return nullptr;
}

// Returns once the window's thread has handled what this thread sent it before (an open brings a
// window forward without waiting for it); the bound is for a hung window only.
void answered_all_before(HWND window) {
    DWORD_PTR answer = 0;
    EXPECT_NE(SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 60000, &answer), 0);
}

class Launch : public ::testing::Test {
protected:
    Launch() {
        for (const char* name : {"Desktop", "Roaming"}) std::filesystem::create_directories(user_.path() / name);
    }
    ~Launch() override {
        for (const Handle& process : started_) end_process(process.get());
        for (const auto& [id, pid] : read_pid_map()) end_launched(pid);
        if (auto fields = record(); fields.contains("PID")) end_launched(std::stoul(fields["PID"]));
    }
    // A WeChat a launch started, known by its id only: the map may name any process.
    void end_launched(std::uint32_t pid) const {
        if (Handle process = test::open_started_process(pid, L"Weixin.exe", began_)) end_process(process.get());
    }

    // The real preparation, with the user's known folders inside this test's folder.
    ProfileHost host() {
        ProfileHost real = system_profile_host();
        real.known_folder = [this](const KnownFolder& folder) -> std::optional<fs::Path> {
            if (folder.id == kDesktopFolder.id) return user_.path() / "Desktop";
            if (folder.id == kRoamingAppDataFolder.id) return user_.path() / "Roaming";
            return std::nullopt;
        };
        return real;
    }
    // As an open does: the instance's profile lock first, handed over to the launch.
    Status launch(const std::string& id, const std::string& exe = kFakeWeChat) {
        return launch_instance(held(id), id, "工作", fs::from_utf8(exe), host());
    }
    static ProfileLock held(const std::string& id) {
        auto lock = lock_instance_profile(id, 0ms);
        EXPECT_TRUE(lock && *lock) << "the instance's profile lock is taken";
        return lock ? std::move(*lock) : ProfileLock();
    }
    std::map<std::string, std::string> record() { return test::read_fake_record(record_file()); }
    // The record once it has the named line. A launch may return when its wait for the window runs
    // out, before a slow WeChat has written it (the bound is only for one that never does).
    std::map<std::string, std::string> record_with(const std::string& name) {
        auto fields = record();
        for (auto until = std::chrono::steady_clock::now() + 2min;
             !fields.contains(name) && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(20ms))
            fields = record();
        return fields;
    }
    fs::Path record_file() const { return scratch_.path() / "record.txt"; }
    fs::Path profile(const std::string& id) const { return home_.path() / ".tessaro" / "profiles" / id; }

    // A program started by the test itself, ended with it.
    std::uint32_t start_program(const std::string& path, const std::vector<std::string>& args = {}) {
        win::ChildSpec plan;
        plan.application = widen(path);
        plan.command_line = win::command_line_of(path, args);
        auto child = win::start_child(plan);
        EXPECT_TRUE(child.has_value()) << path;
        if (!child) return 0;
        started_.push_back(std::move(child->process));
        return child->pid;
    }

    static inline const std::string kFakeWeChat = test::built_program("fixtures/wechat/Weixin.exe");
    test::TempDir home_;
    test::TempDir user_;
    test::TempDir scratch_;
    test::ScopedAppData app_data_;
    test::ScopedEnv home_env_{"USERPROFILE", home_.utf8()};
    test::ScopedEnv record_env_{"FAKE_WECHAT_RECORD", fs::to_utf8(scratch_.path() / "record.txt")};
    test::ScopedEnv mode_env_{"FAKE_WECHAT_MODE", std::nullopt};
    test::ScopedRegistryValue appdata_{HKEY_CURRENT_USER, kShellFolders, "AppData", "%USERPROFILE%\\AppData\\Roaming",
                                       REG_EXPAND_SZ};
    const ULONGLONG began_ = test::system_time_now();
    std::vector<Handle> started_;
};

TEST_F(Launch, StartsWeChatInItsOwnProfileAndRemembersIt) {
    remember_instance_pid("tq2", GetCurrentProcessId());  // a live program, but not WeChat
    ASSERT_TRUE(launch("tq2").has_value());
    // The launch returned once the window was there or its wait for it had run out: a slow WeChat
    // shows it later.
    auto fields = record_with("SHOWN");
    ASSERT_TRUE(fields.contains("SHOWN")) << "WeChat never showed its window";
    std::string folder = fs::to_utf8(profile("tq2"));
    EXPECT_EQ(fields["USERPROFILE"], folder);
    EXPECT_EQ(fields["APPDATA"], folder + "\\AppData\\Roaming");
    EXPECT_EQ(fields["LOCALAPPDATA"], folder + "\\AppData\\Local");
    EXPECT_EQ(fields["CWD"], kFakeWeChat.substr(0, kFakeWeChat.rfind('\\')));
    EXPECT_EQ(fields["ARGS"], "");
    EXPECT_NE(test::visible_window_of(std::stoul(fields["PID"])), nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(profile("tq2") / "AppData" / "Roaming"));
    EXPECT_EQ(read_pid_map(), (PidMap{{"tq2", static_cast<std::uint32_t>(std::stoul(fields["PID"]))}}));
    EXPECT_TRUE(is_instance_running("tq2"));
}

// The map may name a running WeChat that cannot be seen: starting another on the same profile is
// what must not happen, and a WeChat that cannot be recorded is not passed over in silence.
TEST_F(Launch, AMapThatCannotBeReadOrWrittenIsSaidSo) {
    fs::Path map_file = app_data_.data_dir() / "windows_pids.json";
    ASSERT_TRUE(fs::create_directories(map_file).has_value());  // there, but no file to read
    auto refused = launch("tq2");
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().starts_with("读取微信进程记录失败：")) << refused.error();
    EXPECT_FALSE(fs::has_metadata(record_file())) << "a WeChat was started";
    ASSERT_TRUE(std::filesystem::remove(map_file));

    // Another process keeps the map's lock: WeChat starts, the launch says it went unrecorded.
    auto held = fs::ProcessLock::acquire(app_data_.data_dir() / "windows_pids.json.lock", 1s);
    ASSERT_TRUE(held.has_value());
    auto unrecorded = launch("tq2");
    ASSERT_FALSE(unrecorded.has_value());
    EXPECT_EQ(unrecorded.error(), std::string(kNotRecorded) + describe(fs::lock_timeout_error()));
    EXPECT_TRUE(record_with("PID").contains("PID"));
    EXPECT_EQ(read_pid_map(), PidMap{});
}

// The preparation makes links in the profile: a deletion of the same instance, in this process or in
// another, must not walk the folder meanwhile, so the launch keeps the profile lock handed to it
// until its WeChat is recorded, and then lets go.
TEST_F(Launch, PreparesTheProfileHoldingTheInstancesLock) {
    ProfileHost probing = host();
    int commands = 0;
    int refused = 0;
    probing.run = [&, run = probing.run](const SystemCommand& command) {
        ++commands;
        if (auto lock = lock_instance_profile("tq2", 0ms); !lock) ++refused;
        run(command);
    };
    ASSERT_TRUE(launch_instance(held("tq2"), "tq2", "工作", fs::from_utf8(kFakeWeChat), probing).has_value());
    EXPECT_GT(commands, 0);
    EXPECT_EQ(refused, commands);
    EXPECT_TRUE(lock_instance_profile("tq2", 0ms));  // let go once WeChat runs
}

// A stop or a deletion that crosses a launch waits for the lock until WeChat has shown its window, so
// the WeChat it ends is never explained to the user as one that quit at once. A WeChat slow to show
// it (or a loaded machine) is waited for only so long: then the lock goes once that wait has ended.
TEST_F(Launch, TheProfileLockIsLetGoOnlyOnceWeChatHasShownItsWindow) {
    // The launch's wait for the window is 50 pauses of 100 ms; this allows for the timer's granularity.
    constexpr ULONGLONG kWaitAtLeast = 4 * 10'000'000ull;  // 4 s, in the system time's 100 ns ticks
    struct Case {
        const char* what;
        const char* id;
        std::optional<std::string> show_after_ms;  // unset: the fake's own pace
    };
    const Case cases[] = {
        {"a WeChat at its own pace", "tq3", std::nullopt},
        {"a WeChat that shows its window after the launch's wait", "tq4", "6000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<test::ScopedEnv> slow;
        if (c.show_after_ms) slow.emplace("FAKE_WECHAT_SHOW_MS", c.show_after_ms);
        Status launched = fail("not returned");
        std::thread launching([&] { launched = launch(c.id); });
        std::optional<std::uint32_t> pid;
        for (auto until = std::chrono::steady_clock::now() + 2min; !pid && std::chrono::steady_clock::now() < until;
             std::this_thread::sleep_for(10ms))
            pid = instance_pid(c.id);
        // When WeChat started, as process times count it: the wait began after that.
        std::optional<ULONGLONG> started;
        if (Handle wechat = pid ? test::open_started_process(*pid, L"Weixin.exe", began_) : Handle()) {
            FILETIME created, exited, kernel, user;
            if (GetProcessTimes(wechat.get(), &created, &exited, &kernel, &user))
                started = (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
        }
        auto lock = lock_instance_profile(c.id, 2min);
        const ULONGLONG locked_at = test::system_time_now();
        EXPECT_TRUE(pid.has_value()) << "WeChat was never recorded";
        EXPECT_TRUE(started.has_value()) << "the recorded WeChat is gone";
        EXPECT_TRUE(lock && *lock);
        // The fake appends its line once the window is visible, carrying a time taken just before: the
        // line may come after the lock, its time may not, unless the wait for the window ended first.
        // All three times are the system's clock.
        auto shown_by = [&](const std::map<std::string, std::string>& fields) {
            return pid && fields.contains("SHOWN") && fields.contains("PID") &&
                   fields.at("PID") == std::to_string(*pid);
        };
        auto fields = record();
        for (auto until = std::chrono::steady_clock::now() + 2min;
             !shown_by(fields) && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(10ms))
            fields = record();
        EXPECT_TRUE(shown_by(fields)) << "WeChat never showed its window";
        if (shown_by(fields) && started) {
            const ULONGLONG shown_at = std::stoull(fields["SHOWN"].substr(fields["SHOWN"].find(' ') + 1));
            EXPECT_TRUE(shown_at < locked_at || locked_at - *started >= kWaitAtLeast)
                << "the lock was let go " << (locked_at - *started) / 10'000 << " ms after WeChat started and "
                << (shown_at - locked_at) / 10'000 << " ms before its window showed";
        }
        launching.join();
        EXPECT_TRUE(launched) << launched.error();
    }
}

// A WeChat that stopped answering messages: an open of it brings its window forward while it holds
// the instance's lock, so a stop that crosses the open waits for it. The open must never wait for
// WeChat itself; the stop then ends it in its usual time.
class HungWeChat : public Launch {
protected:
    HungWeChat() {
        std::filesystem::create_directories(app_data_.data_dir());
        EXPECT_TRUE(fs::write_all(app_data_.data_dir() / "instances.json", test::kTwoInstancesJson));
    }

    // Opens tq2 in another thread while holding its lock from before the thread starts, so the stop
    // below surely crosses the open; then stops it. A stop that fails leaves the open stuck on the
    // hung window: the test ends WeChat itself so the thread can be joined.
    void open_and_stop() {
        ProfileLock lock = held("tq2");
        std::thread opening([&, lock = std::move(lock)]() mutable {
            opened_ = launch_instance(std::move(lock), "tq2", "工作", fs::from_utf8(kFakeWeChat), host());
        });
        stopped_ = stop_instance("tq2");
        if (!stopped_) {
            for (const Handle& process : started_) end_process(process.get());
            for (const auto& [id, pid] : read_pid_map()) end_launched(pid);
        }
        opening.join();
    }

    Status opened_ = fail("not returned");
    Status stopped_ = fail("not run");
    test::ScopedEnv hang_{"FAKE_WECHAT_HANG", "1"};
};

TEST_F(HungWeChat, AStopCrossingAnOpenThatBringsItForwardEndsIt) {
    for (const char* mode : {"minimized", "normal"}) {
        SCOPED_TRACE(mode);
        test::ScopedEnv kind("FAKE_WECHAT_MODE", mode);
        std::uint32_t pid = start_program(kFakeWeChat);
        ASSERT_NE(pid, 0u);
        HANDLE wechat = started_.back().get();
        HWND window = visible_window(pid);
        ASSERT_NE(window, nullptr);
        // As Windows sees it: the window has not answered for a while.
        bool hung = false;
        for (auto until = std::chrono::steady_clock::now() + 2min; !hung && std::chrono::steady_clock::now() < until;
             std::this_thread::sleep_for(100ms))
            hung = IsHungAppWindow(window);
        ASSERT_TRUE(hung);
        remember_instance_pid("tq2", pid);

        open_and_stop();
        EXPECT_TRUE(stopped_) << stopped_.error();
        EXPECT_TRUE(opened_) << opened_.error();
        EXPECT_EQ(WaitForSingleObject(wechat, 60000), WAIT_OBJECT_0);
        EXPECT_FALSE(is_instance_running("tq2"));
    }
}

TEST_F(Launch, ARunningInstanceIsBroughtForwardInsteadOfStartedAgain) {
    test::ScopedEnv minimized("FAKE_WECHAT_MODE", "minimized");
    std::uint32_t pid = start_program(kFakeWeChat);
    HWND window = visible_window(pid);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(IsIconic(window));
    remember_instance_pid("tq2", pid);

    ASSERT_TRUE(launch("tq2").has_value());
    answered_all_before(window);
    EXPECT_FALSE(IsIconic(window));
    EXPECT_EQ(read_pid_map(), (PidMap{{"tq2", pid}}));
    EXPECT_EQ(record()["PID"], std::to_string(pid));  // no second WeChat wrote its record
    EXPECT_FALSE(std::filesystem::exists(profile("tq2")));
}

TEST_F(Launch, WindowsThatAreNoCandidatesAreLeftAlone) {
    for (const char* mode : {"other-class", "untitled"}) {
        SCOPED_TRACE(mode);
        test::ScopedEnv kind("FAKE_WECHAT_MODE", mode);
        std::uint32_t pid = start_program(kFakeWeChat);
        HWND window = visible_window(pid);
        ASSERT_NE(window, nullptr);
        ShowWindow(window, SW_MINIMIZE);
        remember_instance_pid("tq8", pid);
        ASSERT_TRUE(launch("tq8").has_value());
        answered_all_before(window);
        EXPECT_TRUE(IsIconic(window));
        EXPECT_EQ(read_pid_map(), (PidMap{{"tq8", pid}}));
    }
}

TEST_F(Launch, AWindowThatNeverShowsStillEndsInSuccessAfterFiveSeconds) {
    test::ScopedEnv tool("FAKE_WECHAT_MODE", "tool");
    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(launch("tq3").has_value());
    EXPECT_GE(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_TRUE(is_instance_running("tq3"));
}

TEST_F(Launch, FailuresBeforeTheStartLeaveTheMapAlone) {
    remember_instance_pid("tq4", 77);
    auto missing = launch("tq4", "C:\\no\\such\\Weixin.exe");
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().starts_with("启动微信失败：")) << missing.error();
    EXPECT_NE(missing.error().find("(os error "), std::string::npos) << missing.error();

    test::ScopedEnv no_home("USERPROFILE", std::nullopt);
    EXPECT_EQ(launch("tq4"), fail(std::string(kNoProfileFolder)));
    EXPECT_EQ(read_pid_map(), (PidMap{{"tq4", 77}}));
}

TEST_F(Launch, AnEarlyExitIsExplainedAndForgotten) {
    test::ScopedEnv exit_at_once("FAKE_WECHAT_MODE", "exit");
    // The user's own update marker changes after the start: an update is installing.
    fs::Path marker = user_.path() / "Roaming" / "Tencent" / "xwechat" / "update" / "update.data";
    std::filesystem::create_directories(marker.parent_path());
    ASSERT_TRUE(fs::write_all(marker, "v2"));
    {
        Handle file(CreateFileW(marker.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                     nullptr));
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        ULARGE_INTEGER later{{now.dwLowDateTime, now.dwHighDateTime}};
        later.QuadPart += 3600ull * 10'000'000;  // an hour ahead, so it is later than the launch
        FILETIME written{later.LowPart, later.HighPart};
        ASSERT_TRUE(SetFileTime(file.get(), nullptr, nullptr, &written));
    }
    EXPECT_EQ(launch("tq5"), fail(std::string(kUpgradeText)));
    EXPECT_EQ(read_pid_map(), PidMap{});
    std::filesystem::remove(marker);

    // A WeChat this program did not start: the foreign text, after the three seconds of waiting.
    {
        test::ScopedEnv normal("FAKE_WECHAT_MODE", std::nullopt);
        test::ScopedEnv no_record("FAKE_WECHAT_RECORD", std::nullopt);
        start_program(kFakeWeChat);
    }
    EXPECT_EQ(launch("tq5"), fail(std::string(kForeignWeChatText)));
    EXPECT_EQ(read_pid_map(), PidMap{});

    // WeChat's updater runs (any letter case): the upgrade text.
    fs::Path updater = scratch_.path() / "WeixinUpdate.exe";
    std::filesystem::copy_file(fs::from_utf8(test::built_program("fixtures/fake_updater.exe")), updater);
    // It runs until the test ends it, however long the launch takes.
    test::TempDir hold;
    start_program(fs::to_utf8(updater), {"--hold", hold.utf8()});
    for (auto until = std::chrono::steady_clock::now() + 2min;
         !fs::has_metadata(hold.path() / "started") && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(fs::has_metadata(hold.path() / "started")) << "the updater did not start";
    EXPECT_EQ(launch("tq5"), fail(std::string(kUpgradeText)));
    EXPECT_EQ(read_pid_map(), PidMap{});
}

TEST_F(Launch, AMovedAppDataFolderIsNoticedOnceInABoxOfItsOwn) {
    test::ScopedRegistryValue moved(HKEY_CURRENT_USER, kShellFolders, "AppData", " D:\\Data\\AppData\\Roaming ",
                                    REG_EXPAND_SZ);
    ASSERT_TRUE(launch("tq6").has_value());  // the launch did not wait for the box
    auto pressed = win::run_captured(test::built_program("fixtures/press_message_box.exe"),
                                     {"Tessaro", "--pid", std::to_string(GetCurrentProcessId())});
    ASSERT_TRUE(pressed.has_value());
    EXPECT_EQ(pressed->exit_code, 0u);
    EXPECT_EQ(pressed->output, appdata_notice_text("D:\\Data\\AppData\\Roaming"));
    join_notice_threads();
    EXPECT_EQ(fs::read_all(app_data_.data_dir() / "appdata_moved_notified").value_or(""), "D:\\Data\\AppData\\Roaming");

    ASSERT_TRUE(launch("tq7").has_value());
    auto none = win::run_captured(test::built_program("fixtures/press_message_box.exe"),
                                  {"Tessaro", "--pid", std::to_string(GetCurrentProcessId()), "--timeout", "500"});
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(none->exit_code, 1u) << "a second notice: " << none->output;
    join_notice_threads();
}

}  // namespace
}  // namespace tessaro::runtime
