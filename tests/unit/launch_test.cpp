// The launcher's decisions: which window to bring forward, the AppData notice, and why WeChat ended
// at once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "runtime/launch.h"
#include "runtime/process_map.h"
#include "test_env.h"

namespace tessaro::runtime {
namespace {

using namespace std::chrono_literals;

// A title must match one of the names exactly; "weixin" passes in either case, but a trailing
// space, a suffix or the exe name does not. A candidate needs a class that starts with "Qt", case
// included, so "qtWindow" and "Q" fail, and it needs a title that is not empty, whatever that
// title says.
TEST(MainWindow, TitlesAndCandidates) {
    for (std::string_view title : {"微信", "WeChat", "weixin", "WEIXIN"}) EXPECT_TRUE(is_wechat_title(title)) << title;
    for (std::string_view title : {"微信 ", "WeChat - 文件传输助手", "Weixin.exe", "", "wechat2"})
        EXPECT_FALSE(is_wechat_title(title)) << title;
    EXPECT_TRUE(is_main_window_candidate("Qt51514QWindowIcon", "微信"));
    EXPECT_TRUE(is_main_window_candidate("Qt", "x"));
    EXPECT_FALSE(is_main_window_candidate("Qt51514QWindowIcon", ""));
    EXPECT_FALSE(is_main_window_candidate("qtWindow", "微信"));
    EXPECT_FALSE(is_main_window_candidate("Q", "微信"));
}

// Each `WindowInfo` here is written as visible, WeChat title, area, id, which is the order the
// case names imply.
TEST(MainWindow, GreatestVisibilityThenTitleThenAreaAndTheLaterAmongEquals) {
    struct Case {
        const char* what;
        std::vector<WindowInfo> windows;
        std::optional<WindowId> chosen;
    };
    // Worked case "then the area": all three windows are visible and none is titled WeChat, so the
    // areas 50, 60 and 55 decide, and 60 gives id 2. With equal keys, the later window, id 2,
    // wins.
    const Case cases[] = {
        {"none", {}, std::nullopt},
        {"equal keys: the later", {{true, true, 100, 1}, {true, true, 100, 2}}, 2},
        {"a visible WeChat title beats a larger other title", {{true, true, 100, 1}, {true, false, 9000, 2}}, 1},
        {"an invisible 微信 loses to any visible candidate", {{false, true, 9000, 1}, {true, false, 1, 2}}, 2},
        {"then the area", {{true, false, 50, 1}, {true, false, 60, 2}, {true, false, 55, 3}}, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(pick_main_window(c.windows), c.chosen) << c.what;
}

// The registry value is trimmed of spaces, tabs and newlines first. Blank or missing counts as not
// moved, and so does anything that starts with %USERPROFILE% in any case; any other value comes
// back trimmed.
TEST(AppDataCheck, OnlyAValueOutsideTheProfileCounts) {
    struct Case {
        std::optional<std::string> registry;
        std::optional<std::string> moved;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {" \t ", std::nullopt},
        {"%USERPROFILE%\\AppData\\Roaming", std::nullopt},
        {"%userprofile%\\AppData\\Roaming", std::nullopt},
        {"  %UserProfile%", std::nullopt},
        {"%USERPROFILE", "%USERPROFILE"},  // shorter than the variable: never its start
        {" D:\\Data\\AppData\\Roaming \n", "D:\\Data\\AppData\\Roaming"},
        {"C:\\Users\\me\\AppData\\Roaming", "C:\\Users\\me\\AppData\\Roaming"},
    };
    // `value_or("(none)")` only labels a failing case in the output.
    for (const Case& c : cases) EXPECT_EQ(moved_appdata_value(c.registry), c.moved) << c.registry.value_or("(none)");
}

TEST(AppDataCheck, TheNoticeTextNamesTheFolder) {
    EXPECT_EQ(appdata_notice_text("D:\\Data"),
              "这台电脑的 AppData 文件夹被设置到了 D:\\Data，微信会按这个位置存登录记录，所以各个分身的登录记录是共用的。\n\n"
              "分身照样可以同时打开。打开后如果显示的是别的微信号，在登录窗口点「切换账号」，换成这个分身要登录的号就行。\n\n"
              "这条提醒只出现这一次。");
}

// A second notice with another folder leaves the first marker text as it is. The notice runs on a
// thread, so each check waits on `join_notice_threads` first.
TEST(AppDataCheck, TheMarkerIsWrittenOnceAndKept) {
#ifdef _WIN32
    GTEST_SKIP() << "a real box opens there; the Wine launch tests press it";
#endif
    test::ScopedAppData app_data;
    notify_moved_appdata("D:\\Data\\AppData\\Roaming");
    join_notice_threads();
    fs::Path marker = app_data.data_dir() / "appdata_moved_notified";
    EXPECT_EQ(fs::read_all(marker).value_or(""), "D:\\Data\\AppData\\Roaming");
    notify_moved_appdata("E:\\Other");
    join_notice_threads();
    EXPECT_EQ(fs::read_all(marker).value_or(""), "D:\\Data\\AppData\\Roaming");
}

// Window mode never joins its notice threads: an exit that runs the program's static
// destructors with one still listed must end cleanly, not in std::terminate.
TEST(AppDataCheck, AnExitWithANoticeThreadNeverJoinedIsClean) {
#ifdef _WIN32
    GTEST_SKIP() << "a real box opens there";
#endif
    // With the threadsafe style, gtest runs the child as a fresh run of the test program that
    // executes only this test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a child that runs only this test
    test::ScopedAppData app_data;
    // The thread started by the notice is never joined, and `std::exit` runs the static
    // destructors while it is still listed. Exit code 0 with an empty pattern accepts any output
    // on stderr.
    EXPECT_EXIT(
        {
            notify_moved_appdata("D:\\Data\\AppData\\Roaming");
            std::filesystem::remove_all(app_data.root());  // the child's own; exit skips its destructor
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// The wait for the first window, as a log of its steps: WeChat shows its window at attempt
// `window_at` (0: never) and ends before attempt `exit_at` (0: never).
struct WindowWaitCase {
    const char* what;
    int window_at;
    int exit_at;
    WindowWait result;
    // `applied` counts the expected `apply_identity` calls, one for each attempt that found WeChat
    // alive.
    int applied;
};

// The attempt counter moves inside `sleep`, so every attempt is a 100 ms sleep and then the
// checks. Case `exit_at` 4: attempts 1 to 3 log "sleep 100, apply n"; the fourth sleeps, finds
// WeChat gone and returns `exited` with no apply. A window at attempt 3 still gets "apply 3". With
// no window ever, the wait gives up after 50 attempts.
TEST(WindowWait, TheIdentityIsAppliedInEveryAttemptThatFindsWeChatAliveTheLastOneIncluded) {
    const WindowWaitCase cases[] = {
        {"a window at once", 1, 0, WindowWait::shown, 1},
        {"a window at the third attempt", 3, 0, WindowWait::shown, 3},
        {"a window at the last attempt", 50, 0, WindowWait::shown, 50},
        {"never a window", 0, 0, WindowWait::no_window, 50},
        {"ended before the fourth attempt", 0, 4, WindowWait::exited, 3},
    };
    for (const auto& c : cases) {
        int attempt = 0;
        std::vector<std::string> log;
        auto waited = wait_for_first_window({
            .sleep = [&](std::chrono::milliseconds pause) {
                ++attempt;
                log.push_back("sleep " + std::to_string(pause.count()));
            },
            .alive = [&] { return attempt != c.exit_at; },
            .has_window = [&] { return attempt == c.window_at; },
            .apply_identity = [&] { log.push_back("apply " + std::to_string(attempt)); },
        });
        EXPECT_EQ(waited, c.result) << c.what;
        std::vector<std::string> expected;
        for (int i = 1; i <= c.applied; ++i) {
            expected.push_back("sleep 100");
            expected.push_back("apply " + std::to_string(i));
        }
        if (c.result == WindowWait::exited) expected.push_back("sleep 100");
        EXPECT_EQ(log, expected) << c.what;
    }
}

// The fakes never block. `sleep` only adds up the pause in `slept_`, so the three-second wait is
// checked without waiting.
class ExitDiagnosis : public ::testing::Test {
protected:
    ExitDiagnosisSteps steps() {
        return ExitDiagnosisSteps{
            .update_marker_time = [this] { return marker_; },
            .processes = [this] { return processes_; },
            .sleep = [this](std::chrono::milliseconds pause) { slept_ += pause; },
        };
    }
    std::string diagnose() { return diagnose_early_exit("tq2", 500, kLaunchTime, steps()); }

    // Only the marker's order against this value matters: later counts as an update, equal does
    // not.
    static constexpr std::uint64_t kLaunchTime = 133'000'000'000'000'000;
    test::ScopedAppData app_data_;
    std::optional<std::uint64_t> marker_;
    // Each entry is exe name, pid and parent pid; the parent 500 used below is the pid of the tq2
    // that ended.
    std::vector<ProcessEntry> processes_{{"System", 4, 0}, {"explorer.exe", 100, 4}};
    std::chrono::milliseconds slept_{0};
};

TEST_F(ExitDiagnosis, AnUpdateInProgressGivesTheUpgradeTextAtOnce) {
    remember_instance_pid("tq2", 500);
    remember_instance_pid("tq3", 600);
    marker_ = kLaunchTime + 1;
    EXPECT_EQ(diagnose(), kUpgradeText);
    EXPECT_EQ(slept_, 0ms);
    // The upgrade answer comes without sleeping, and it drops tq2's pid from the map while keeping
    // tq3's.
    EXPECT_EQ(read_pid_map(), (PidMap{{"tq3", 600}}));

    marker_ = kLaunchTime;  // not later than the launch
    // With the marker not counting, a running updater gives the upgrade text, its name matched in
    // any case, and so does "CONSENT.exe".
    processes_.push_back({"WeixinUpdate.EXE", 700, 100});
    EXPECT_EQ(diagnose(), kUpgradeText);
    processes_.back().exe_name = "CONSENT.exe";
    EXPECT_EQ(diagnose(), kUpgradeText);
}

// Reading the cases: a WeChat process counts as foreign unless it is tq3's pid 600, a child of 600
// or of the ended pid 500, or below 600 through a chain of WeChat processes. A foreign WeChat
// keeps its verdict whether its parent is gone or its own child is listed as well.
TEST_F(ExitDiagnosis, AfterThreeSecondsAWeChatNotStartedHereIsNamed) {
    remember_instance_pid("tq3", 600);
    struct Case {
        const char* what;
        std::vector<ProcessEntry> extra;
        std::string_view text;
    };
    const Case cases[] = {
        {"nothing else runs", {}, kGenericExitText},
        {"a foreign WeChat", {{"weixin.exe", 800, 100}}, kForeignWeChatText},
        {"a foreign WeChat whose parent is gone", {{"WeChat.exe", 800, 12345}}, kForeignWeChatText},
        {"another instance's WeChat", {{"Weixin.exe", 600, 100}}, kGenericExitText},
        {"a helper of another instance's WeChat", {{"Weixin.exe", 601, 600}}, kGenericExitText},
        {"a helper of the WeChat that ended", {{"Weixin.exe", 801, 500}}, kGenericExitText},
        {"a child of a foreign WeChat only",
         {{"weixin.exe", 800, 100}, {"weixin.exe", 801, 800}},
         kForeignWeChatText},
        {"a WeChat child of another WeChat", {{"Weixin.exe", 900, 600}, {"Weixin.exe", 901, 900}}, kGenericExitText},
    };
    for (const Case& c : cases) {
        slept_ = 0ms;
        // The list is rebuilt for each case and no longer holds "System".
        processes_ = {{"explorer.exe", 100, 4}};
        processes_.insert(processes_.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(diagnose(), c.text) << c.what;
        EXPECT_EQ(slept_, 3000ms) << c.what;
    }
}

}  // namespace
}  // namespace tessaro::runtime
