// Taskbar identity: the icon file, the AppUserModelID, what windows are given and when, and the
// watcher's passes, over a recording stand-in for the window calls.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "runtime/process_map.h"
#include "runtime/taskbar_identity.h"
#ifdef _WIN32
#include "runtime/taskbar_identity_win.h"
#endif
#include "runtime/taskbar_watcher.h"
#include "test_env.h"

namespace tessaro::runtime {
namespace {

using namespace std::chrono_literals;
using Key = AppModelProperty;

class IconFolder : public ::testing::Test {
protected:
    fs::Path icons() const { return app_data_.data_dir() / "icons"; }
    fs::Path add(const std::string& name, std::string_view bytes = "icon") {
        std::filesystem::create_directories(icons());
        EXPECT_TRUE(fs::write_all(icons() / fs::from_utf8(name), bytes));
        return icons() / fs::from_utf8(name);
    }
    test::ScopedAppData app_data_;
};

TEST_F(IconFolder, IconFileAndAppIdFollowTheIdPrefixAndExactExtension) {
    EXPECT_EQ(find_instance_icon("tq1"), std::nullopt);  // no folder at all
    EXPECT_EQ(instance_app_id("tq1"), "Ostrell.Tessaro.tq1");
    add("tq10-1700000000000.ico");
    add("tq1-5.ICO");
    add("tq1-6.png");
    add("tq1.ico");
    EXPECT_EQ(find_instance_icon("tq1"), std::nullopt);
    EXPECT_EQ(instance_app_id("tq1"), "Ostrell.Tessaro.tq1");
    EXPECT_EQ(instance_app_id("tq10"), "Ostrell.Tessaro.tq10.1700000000000");

    fs::Path own = add("tq1-1700000000123.ico");
    EXPECT_EQ(find_instance_icon("tq1"), own);
    EXPECT_EQ(instance_app_id("tq1"), "Ostrell.Tessaro.tq1.1700000000123");
    // The stamp is what follows the last dash.
    EXPECT_EQ(instance_app_id_for("tq1", fs::from_utf8("x/tq1-a-b.ico")), "Ostrell.Tessaro.tq1.b");
}

TEST(RelaunchCommand, QuotesTheProgramAndIsEmptyWithoutIt) {
    EXPECT_EQ(relaunch_command(fs::from_utf8("C:/Program Files/Tessaro/tessaro.exe"), "tq2"),
              "\"C:/Program Files/Tessaro/tessaro.exe\" --launch tq2");
    EXPECT_EQ(relaunch_command(std::nullopt, "tq2"), "");
#ifdef _WIN32
    // A folder name that is not valid UTF-16 still gives a command (the program must not end).
    std::wstring odd = L"C:\\T";
    odd.push_back(wchar_t(0xD800));
    EXPECT_EQ(relaunch_command(fs::Path(odd + L"\\tessaro.exe"), "tq2"),
              "\"C:\\T\xEF\xBF\xBD\\tessaro.exe\" --launch tq2");
#endif
}

// Records what apply_taskbar_identity does to a set of windows it controls.
struct FakeWindows {
    std::vector<WindowId> windows{11, 12};
    std::map<std::string, IconPair> loadable;  // file name -> icons
    bool has_store = true;
    std::set<WindowId> hung;  // windows that do not answer WM_SETICON
    int loads = 0;
    std::vector<std::pair<WindowId, std::vector<WindowProperty>>> properties;
    std::vector<std::pair<WindowId, IconPair>> icons;

    TaskbarWindowOps ops() {
        return {
            [this](std::uint32_t pid) { return pid == 42 ? windows : std::vector<WindowId>{}; },
            [this](WindowId w, const std::vector<WindowProperty>& values) {
                properties.emplace_back(w, values);
                return has_store;
            },
            [this](WindowId w, const IconPair& pair) {
                icons.emplace_back(w, pair);
                return !hung.contains(w);
            },
            [this](const fs::Path& file) -> std::optional<IconPair> {
                ++loads;
                auto found = loadable.find(fs::to_utf8(file.filename()));
                if (found == loadable.end()) return std::nullopt;
                return found->second;
            },
        };
    }
    void clear() {
        properties.clear();
        icons.clear();
    }
};

TaskbarIdentity identity_for(const std::string& id) {
    TaskbarIdentity identity = new_taskbar_identity(id, "工作");
    identity.relaunch_command = "\"C:\\T\\tessaro.exe\" --launch " + id;
    return identity;
}

TEST_F(IconFolder, WithoutAnIconWindowsGetThreeValuesOnceAndNoIcon) {
    FakeWindows fake;
    TaskbarIdentity identity = identity_for("tq2");
    apply_taskbar_identity(identity, 42, fake.ops());
    std::vector<WindowProperty> expected{{Key::relaunch_command, "\"C:\\T\\tessaro.exe\" --launch tq2"},
                                         {Key::relaunch_display_name, "工作"},
                                         {Key::id, "Ostrell.Tessaro.tq2"}};
    ASSERT_EQ(fake.properties.size(), 2u);
    EXPECT_EQ(fake.properties[0], std::make_pair(WindowId{11}, expected));
    EXPECT_EQ(fake.properties[1], std::make_pair(WindowId{12}, expected));
    EXPECT_TRUE(fake.icons.empty());
    EXPECT_EQ(fake.loads, 0);

    // Later passes touch only windows that are new.
    fake.clear();
    apply_taskbar_identity(identity, 42, fake.ops());
    EXPECT_TRUE(fake.properties.empty());
    fake.windows.push_back(13);
    apply_taskbar_identity(identity, 42, fake.ops());
    ASSERT_EQ(fake.properties.size(), 1u);
    EXPECT_EQ(fake.properties[0].first, 13u);
}

TEST_F(IconFolder, AChangedIconIsLoadedOnceAndReappliedToEveryWindowWithItsNewAppId) {
    FakeWindows fake;
    fake.loadable = {{"tq2-100.ico", {1, 2}}, {"tq2-200.ico", {3, 4}}};
    fs::Path first = add("tq2-100.ico");
    TaskbarIdentity identity = identity_for("tq2");
    apply_taskbar_identity(identity, 42, fake.ops());
    ASSERT_EQ(fake.properties.size(), 2u);
    EXPECT_EQ(fake.properties[0].second,
              (std::vector<WindowProperty>{{Key::relaunch_command, identity.relaunch_command},
                                           {Key::relaunch_display_name, "工作"},
                                           {Key::relaunch_icon_resource, fs::to_utf8(first) + ",0"},
                                           {Key::id, "Ostrell.Tessaro.tq2.100"}}));
    EXPECT_EQ(fake.icons, (std::vector<std::pair<WindowId, IconPair>>{{11, {1, 2}}, {12, {1, 2}}}));
    apply_taskbar_identity(identity, 42, fake.ops());
    EXPECT_EQ(fake.loads, 1);

    // The icon is redrawn: a new file replaces the old one.
    fake.clear();
    std::filesystem::remove(first);
    fs::Path second = add("tq2-200.ico");
    apply_taskbar_identity(identity, 42, fake.ops());
    EXPECT_EQ(fake.loads, 2);
    ASSERT_EQ(fake.properties.size(), 2u);
    EXPECT_EQ(fake.properties[1].second[2].value, fs::to_utf8(second) + ",0");
    EXPECT_EQ(fake.properties[1].second[3].value, "Ostrell.Tessaro.tq2.200");
    EXPECT_EQ(fake.icons, (std::vector<std::pair<WindowId, IconPair>>{{11, {3, 4}}, {12, {3, 4}}}));

    // The icon file is removed: the plain id comes back, without an icon.
    fake.clear();
    std::filesystem::remove(second);
    apply_taskbar_identity(identity, 42, fake.ops());
    ASSERT_EQ(fake.properties.size(), 2u);
    EXPECT_EQ(fake.properties[0].second.size(), 3u);
    EXPECT_EQ(fake.properties[0].second.back().value, "Ostrell.Tessaro.tq2");
    EXPECT_TRUE(fake.icons.empty());
}

TEST_F(IconFolder, ACorruptIconKeepsItsStampAndIsRetriedOnEveryPass) {
    FakeWindows fake;
    add("tq3-77.ico", "not an icon");
    TaskbarIdentity identity = identity_for("tq3");
    apply_taskbar_identity(identity, 42, fake.ops());
    apply_taskbar_identity(identity, 42, fake.ops());
    EXPECT_EQ(fake.loads, 2);
    EXPECT_EQ(fake.properties.size(), 2u);  // each window once: the icon in force (none) did not change
    EXPECT_EQ(fake.properties[0].second.back().value, "Ostrell.Tessaro.tq3.77");
    EXPECT_TRUE(fake.icons.empty());
}

TEST_F(IconFolder, AWindowWithoutPropertyStoreStillGetsItsIconAndIsNotRetried) {
    FakeWindows fake;
    fake.has_store = false;
    fake.loadable = {{"tq4-1.ico", {5, 6}}};
    add("tq4-1.ico");
    TaskbarIdentity identity = identity_for("tq4");
    apply_taskbar_identity(identity, 42, fake.ops());
    apply_taskbar_identity(identity, 42, fake.ops());
    EXPECT_EQ(fake.properties.size(), 2u);
    EXPECT_EQ(fake.icons.size(), 2u);
}

// A WeChat that stopped answering is not waited for: its window is tried again on later passes
// until it takes the icon, while the windows that took it are left alone.
TEST_F(IconFolder, AWindowThatDidNotTakeItsIconIsTriedAgainOnTheNextPass) {
    FakeWindows fake;
    fake.hung = {12};
    fake.loadable = {{"tq4-1.ico", {5, 6}}};
    add("tq4-1.ico");
    TaskbarIdentity identity = identity_for("tq4");
    apply_taskbar_identity(identity, 42, fake.ops());
    EXPECT_EQ(fake.properties.size(), 2u);
    fake.clear();
    apply_taskbar_identity(identity, 42, fake.ops());
    EXPECT_EQ(fake.icons, (std::vector<std::pair<WindowId, IconPair>>{{12, {5, 6}}}));
    EXPECT_TRUE(fake.properties.empty()) << "its properties are written already";
    fake.hung.clear();
    apply_taskbar_identity(identity, 42, fake.ops());
    EXPECT_TRUE(fake.properties.empty());
    fake.clear();
    apply_taskbar_identity(identity, 42, fake.ops());
    EXPECT_TRUE(fake.icons.empty());
    EXPECT_TRUE(fake.properties.empty());
}

TEST_F(IconFolder, AWindowOwedItsIconGetsThePropertiesAgainOnlyWhenTheIconChanges) {
    FakeWindows fake;
    fake.hung = {12};
    fake.loadable = {{"tq4-1.ico", {5, 6}}, {"tq4-2.ico", {7, 8}}};
    fs::Path first = add("tq4-1.ico");
    TaskbarIdentity identity = identity_for("tq4");
    apply_taskbar_identity(identity, 42, fake.ops());
    std::filesystem::remove(first);
    add("tq4-2.ico");
    fake.clear();
    apply_taskbar_identity(identity, 42, fake.ops());
    // Both windows take the new app id; the one still owed the old icon gets the new one.
    ASSERT_EQ(fake.properties.size(), 2u);
    EXPECT_EQ(fake.properties[1].first, WindowId{12});
    EXPECT_EQ(fake.properties[1].second.back(), (WindowProperty{Key::id, "Ostrell.Tessaro.tq4.2"}));
    EXPECT_EQ(fake.icons.back(), std::make_pair(WindowId{12}, IconPair{7, 8}));
}

#ifdef _WIN32
// How one icon send comes out, through stand-ins for SendMessageTimeoutW and IsWindow. On Windows a
// send that gives up on a hung window does not always set the last error; an error left over from
// an earlier call must not make the window count as done.
struct SendOutcome {
    const char* what;
    LRESULT result;
    DWORD error_set;  // what the send leaves as the last error; 0: it sets none
    BOOL window_exists;
    bool done;
};
const SendOutcome* g_outcome = nullptr;
int g_sends = 0;

TEST(IconSend, OnlyAWindowThatTookItsIconsOrHasGoneCountsAsDone) {
    const SendOutcome outcomes[] = {
        {"answered", 1, 0, TRUE, true},
        {"timed out, error set", 0, ERROR_TIMEOUT, TRUE, false},
        {"failed, no error set, window still there", 0, 0, TRUE, false},
        {"window gone", 0, ERROR_INVALID_WINDOW_HANDLE, FALSE, true},
    };
    IconMessageCalls calls{
        .send = [](HWND, UINT message, WPARAM, LPARAM, UINT, UINT, PDWORD_PTR) -> LRESULT {
            EXPECT_EQ(message, static_cast<UINT>(WM_SETICON));
            ++g_sends;
            if (g_outcome->error_set) SetLastError(g_outcome->error_set);
            return g_outcome->result;
        },
        .is_window = [](HWND) { return g_outcome->window_exists; },
    };
    for (DWORD stale : {DWORD{ERROR_SUCCESS}, DWORD{ERROR_ACCESS_DENIED}}) {
        for (const SendOutcome& outcome : outcomes) {
            SCOPED_TRACE(outcome.what);
            g_outcome = &outcome;
            g_sends = 0;
            SetLastError(stale);
            EXPECT_EQ(send_window_icons(reinterpret_cast<HWND>(0x1234), {5, 6}, calls), outcome.done);
            // A window that did not answer its big icon is not sent the small one meanwhile.
            EXPECT_EQ(g_sends, outcome.result ? 2 : 1);
        }
    }
}
#endif

TEST(WatcherPause, FastForTheFirstThirtyWholeSeconds) {
    EXPECT_EQ(watcher_pause(0s), 300ms);
    EXPECT_EQ(watcher_pause(29999ms), 300ms);
    EXPECT_EQ(watcher_pause(30s), 1500ms);
    EXPECT_EQ(watcher_pause(3h), 1500ms);
}

class Watcher : public ::testing::Test {
protected:
    // A clock that moves on by each pause, and the pauses taken.
    WatchSteps steps(FakeWindows& fake, std::function<bool(int pass)> alive) {
        return WatchSteps{
            .is_alive = [this, alive](std::uint32_t pid) { return pid == 42 && alive(passes_); },
            .sleep =
                [this](std::chrono::milliseconds pause) {
                    pauses_.push_back(pause);
                    clock_ += pause;
                    ++passes_;
                    if (passes_ == stop_after_) forget_instance_pid("tq5");
                },
            .now = [this] { return clock_; },
            .windows = fake.ops(),
        };
    }

    test::ScopedAppData app_data_;
    std::chrono::steady_clock::time_point clock_{};
    std::vector<std::chrono::milliseconds> pauses_;
    int passes_ = 0;
    int stop_after_ = -1;
};

TEST_F(Watcher, PassesUntilTheEntryLeavesTheMapSlowingDownAfterThirtySeconds) {
    remember_instance_pid("tq5", 42);
    stop_after_ = 102;
    FakeWindows fake;
    watch_instance("tq5", "五", steps(fake, [](int) { return true; }));
    ASSERT_EQ(pauses_.size(), 102u);
    EXPECT_EQ(pauses_[99], 300ms);   // 29.7 s after the start
    EXPECT_EQ(pauses_[100], 1500ms);  // 30.0 s
    EXPECT_EQ(fake.properties.size(), 2u);
}

TEST_F(Watcher, EndsWhenTheProcessIsNoLongerALiveWeChat) {
    remember_instance_pid("tq5", 42);
    FakeWindows fake;
    watch_instance("tq5", "五", steps(fake, [](int pass) { return pass < 3; }));
    EXPECT_EQ(pauses_.size(), 3u);
    EXPECT_EQ(read_pid_map(), (PidMap{{"tq5", 42}}));  // the entry is not the watcher's to remove
}

TEST_F(Watcher, WithoutAnEntryNothingIsApplied) {
    FakeWindows fake;
    watch_instance("tq5", "五", steps(fake, [](int) { return true; }));
    EXPECT_TRUE(pauses_.empty());
    EXPECT_TRUE(fake.properties.empty());
}

}  // namespace
}  // namespace tessaro::runtime
