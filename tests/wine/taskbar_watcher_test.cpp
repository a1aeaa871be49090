// Taskbar identity on real windows: the fake WeChat records every WM_SETICON it receives. The
// property values themselves are recorded through the seam (Wine's window property store keeps
// nothing).
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "../unit/joined_thread.h"
#include "../unit/test_env.h"
#include "runtime/process_map.h"
#include "runtime/taskbar_identity.h"
#include "runtime/taskbar_watcher.h"
#include "win/child_process.h"
#include "win/message_box.h"
#include "core/utf16.h"
#include "core/win_handle.h"
#include "wine_paths.h"

namespace tessaro::runtime {
namespace {

using namespace std::chrono_literals;

// A fake WeChat steered by its environment, ended with the test.
class FakeWeChat {
public:
    explicit FakeWeChat(const fs::Path& record, std::vector<std::pair<std::wstring, std::wstring>> variables = {}) {
        variables.emplace_back(L"FAKE_WECHAT_RECORD", record.wstring());
        std::wstring environment = win::environment_block_with(variables);
        win::ChildSpec plan;
        plan.application = widen(test::built_program("fixtures/wechat/Weixin.exe"));
        plan.command_line = L"\"" + plan.application + L"\"";
        plan.environment = &environment;
        auto started = win::start_child(plan);
        EXPECT_TRUE(started.has_value());
        if (started) child_ = std::move(*started);
    }
    ~FakeWeChat() {
        if (!child_.process) return;
        TerminateProcess(child_.process.get(), 9);
        WaitForSingleObject(child_.process.get(), 5000);
    }
    std::uint32_t pid() const { return child_.pid; }

private:
    win::Child child_;
};

// Polls until the predicate holds; false after two minutes, which only a hang reaches (a loaded
// machine may take long to start a Wine process).
template <class Predicate>
bool eventually(Predicate holds) {
    for (auto give_up = std::chrono::steady_clock::now() + 2min; std::chrono::steady_clock::now() < give_up;
         std::this_thread::sleep_for(50ms))
        if (holds()) return true;
    return holds();
}

std::vector<std::string> record_lines(const fs::Path& record, std::string_view prefix) {
    std::vector<std::string> lines;
    std::string text = fs::read_all(record).value_or("");
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end - at);
        if (line.starts_with(prefix)) lines.push_back(line);
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

class TaskbarOnWine : public ::testing::Test {
protected:
    fs::Path record() const { return scratch_.path() / "record.txt"; }
    fs::Path install_icon(const std::string& id, const std::string& stamp) {
        fs::Path icons = app_data_.data_dir() / "icons";
        std::filesystem::create_directories(icons);
        fs::Path file = icons / (id + "-" + stamp + ".ico");
        std::filesystem::copy_file(fs::Path(TESSARO_SOURCE_DIR) / "tests/fixtures/fake_wechat/wechat.ico", file);
        return file;
    }

    test::ScopedAppData app_data_;
    test::TempDir scratch_;
};

// Wine drops WM_SETICON sent to a window of another process (posted ones arrive), so what is
// sent to the fake's windows is recorded at the seam, and the real sending is checked on a window
// of this process below.
TEST_F(TaskbarOnWine, EveryWindowOfTheProcessGetsTheValuesAndIconsOnceAndLaterWindowsToo) {
    fs::Path icon = install_icon("tqw1", "1700000000001");
    FakeWeChat wechat(record(), {{L"FAKE_WECHAT_CHAT_MS", L"1500"}});
    ASSERT_TRUE(eventually([&] { return !record_lines(record(), "SHOWN=main").empty(); }));

    TaskbarWindowOps ops = system_taskbar_window_ops();
    std::vector<std::pair<WindowId, std::vector<WindowProperty>>> written;
    std::vector<WindowId> iconified;
    bool store_found = true;
    auto real_set = ops.set_properties;
    ops.set_properties = [&](WindowId window, const std::vector<WindowProperty>& values) {
        written.emplace_back(window, values);
        store_found = real_set(window, values) && store_found;
        return true;
    };
    ops.set_icons = [&](WindowId window, const IconPair&) {
        iconified.push_back(window);
        return true;
    };
    TaskbarIdentity identity = new_taskbar_identity("tqw1", "工作");
    apply_taskbar_identity(identity, wechat.pid(), ops);
    ASSERT_TRUE(identity.icon.has_value());
    EXPECT_NE(identity.icon->icons.big, identity.icon->icons.small);
    EXPECT_TRUE(store_found);
    HWND main = FindWindowW(L"Qt51514QWindowIcon", L"\u5FAE\u4FE1");
    ASSERT_NE(main, nullptr);
    wchar_t own[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, own, MAX_PATH);
    std::string program = narrow(std::wstring_view(own, n));
    const std::vector<WindowProperty> expected{
        {AppModelProperty::relaunch_command, "\"" + program + "\" --launch tqw1"},
        {AppModelProperty::relaunch_display_name, "工作"},
        {AppModelProperty::relaunch_icon_resource, fs::to_utf8(icon) + ",0"},
        {AppModelProperty::id, "Ostrell.Tessaro.tqw1.1700000000001"}};
    for (const auto& [window, values] : written) EXPECT_EQ(values, expected);
    EXPECT_NE(std::ranges::find(iconified, reinterpret_cast<WindowId>(main)), iconified.end());
    EXPECT_EQ(iconified.size(), written.size());

    // The chat window opens later (on the fake's own timer, so a slow first pass may already have
    // met it); the next pass handles only what the first did not, and every window once.
    ASSERT_TRUE(eventually([&] { return !record_lines(record(), "SHOWN=chat").empty(); }));
    apply_taskbar_identity(identity, wechat.pid(), ops);
    HWND chat = FindWindowW(L"Qt51514QWindowIcon", L"\u6587\u4EF6\u4F20\u8F93\u52A9\u624B");
    ASSERT_NE(chat, nullptr);
    std::vector<WindowId> handled;
    for (const auto& [window, values] : written) {
        EXPECT_EQ(values, expected);
        EXPECT_EQ(std::ranges::count(handled, window), 0) << "a window was handled twice";
        handled.push_back(window);
    }
    EXPECT_EQ(handled, iconified);
    EXPECT_NE(std::ranges::find(handled, reinterpret_cast<WindowId>(chat)), handled.end());
    EXPECT_NE(std::ranges::find(handled, reinterpret_cast<WindowId>(main)), handled.end());
}

TEST_F(TaskbarOnWine, TheRealCallsGiveAWindowBothIconsFromTheFile) {
    install_icon("tqw3", "9");
    HWND window = CreateWindowExW(0, L"STATIC", L"tessaro-test", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    TaskbarIdentity identity = new_taskbar_identity("tqw3", "三");
    apply_taskbar_identity(identity, GetCurrentProcessId());
    ASSERT_TRUE(identity.icon.has_value());
    EXPECT_EQ(SendMessageW(window, WM_GETICON, ICON_BIG, 0), static_cast<LRESULT>(identity.icon->icons.big));
    EXPECT_EQ(SendMessageW(window, WM_GETICON, ICON_SMALL, 0), static_cast<LRESULT>(identity.icon->icons.small));
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(reinterpret_cast<HICON>(identity.icon->icons.big), &info));
    BITMAP bitmap{};
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, std::max(GetSystemMetrics(SM_CXICON), 48));
    if (info.hbmColor) DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyWindow(window);
}

// A window whose thread stopped answering (another thread of this process here: Wine drops
// WM_SETICON sent to another process) is given up rather than waited for, and takes its icon on a
// later try once it answers again.
TEST_F(TaskbarOnWine, AWindowThatStoppedAnsweringIsGivenUpAndTakesItsIconLater) {
    install_icon("tqw4", "4");
    TaskbarWindowOps ops = system_taskbar_window_ops();
    auto icons = ops.load_icons(app_data_.data_dir() / "icons" / "tqw4-4.ico");
    ASSERT_TRUE(icons.has_value());

    Handle created(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    Handle answer_again(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::atomic<bool> bailed_out{false};
    HWND window = nullptr;
    test::JoinedThread owner(
        [&] {
            window = CreateWindowExW(0, L"STATIC", L"tessaro-hung", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                     nullptr, nullptr, nullptr);
            SetEvent(created.get());
            // Not answering: blocked without looking at its messages.
            WaitForSingleObject(answer_again.get(), INFINITE);
            MSG message;
            while (window != nullptr && IsWindow(window) && !bailed_out) {
                if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT) == WAIT_OBJECT_0)
                    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
            }
        },
        // A test that bails out lets the thread go on and end; its window goes with it.
        [&] {
            bailed_out = true;
            SetEvent(answer_again.get());
        });
    ASSERT_EQ(WaitForSingleObject(created.get(), 60000), WAIT_OBJECT_0);
    ASSERT_NE(window, nullptr);

    bool given_up = !ops.set_icons(reinterpret_cast<WindowId>(window), *icons);
    SetEvent(answer_again.get());
    EXPECT_TRUE(given_up) << "a window that does not answer was waited for";
    bool took = false;
    for (auto until = std::chrono::steady_clock::now() + 2min; !took && std::chrono::steady_clock::now() < until;)
        took = ops.set_icons(reinterpret_cast<WindowId>(window), *icons);
    EXPECT_TRUE(took);
    EXPECT_EQ(SendMessageW(window, WM_GETICON, ICON_BIG, 0), static_cast<LRESULT>(icons->big));
    EXPECT_EQ(SendMessageW(window, WM_GETICON, ICON_SMALL, 0), static_cast<LRESULT>(icons->small));
    SendMessageW(window, WM_CLOSE, 0, 0);  // the owner thread destroys it and ends
    owner.join();
}

TEST_F(TaskbarOnWine, OneWatcherPerInstanceThatEndsWhenTheEntryGoes) {
    install_icon("tqw2", "5");
    FakeWeChat wechat(record(), {{L"FAKE_WECHAT_MODE", L"login"}, {L"FAKE_WECHAT_LOGIN_MS", L"700"}});
    remember_instance_pid("tqw2", wechat.pid());
    spawn_taskbar_watcher("tqw2", "二");
    spawn_taskbar_watcher("tqw2", "二");  // already watched: no second thread

    ASSERT_TRUE(eventually([&] { return !record_lines(record(), "SHOWN=main").empty(); }));
    // A second thread would have met the mutex, ended at once and taken the id off the list.
    EXPECT_EQ(watched_instances(), std::vector<std::string>{"tqw2"});

    // A watcher in another thread (as in another process) finds the instance taken and returns.
    auto inline_watcher = std::async(std::launch::async, [] { run_taskbar_watcher("tqw2", "二"); });
    // It returns at once; the bound is only for one that keeps watching.
    EXPECT_EQ(inline_watcher.wait_for(60s), std::future_status::ready);

    forget_instance_pid("tqw2");
    EXPECT_TRUE(eventually([] { return watched_instances().empty(); }));
    // The mutex went with the watcher: a new one may take the instance (and ends, with no entry).
    HANDLE mutex = CreateMutexW(nullptr, FALSE, widen(taskbar_watcher_mutex_name("tqw2")).c_str());
    EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    CloseHandle(mutex);
}

// Presses OK on the boxes of this thread until the box's call has returned: what a test that
// bailed out before the box was pressed (or shown) leaves to do.
void press_boxes_until_returned(const std::atomic<DWORD>& thread, HANDLE returned) {
    while (WaitForSingleObject(returned, 50) == WAIT_TIMEOUT) {
        if (thread == 0) continue;
        EnumThreadWindows(
            thread,
            [](HWND window, LPARAM) {
                wchar_t name[16];
                if (GetClassNameW(window, name, 16) > 0 && std::wstring_view(name) == L"#32770")
                    PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
                return TRUE;
            },
            0);
    }
}

TEST(MessageBoxHelper, ReadsTheTextOfTheBoxAndPressesOk) {
    const std::string text = "第一段\n\n第二段";
    std::atomic<DWORD> box_thread{0};
    Handle returned(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // A box still up when the test ends (it bailed out) is pressed before the join.
    test::JoinedThread box(
        [&] {
            box_thread = GetCurrentThreadId();
            win::show_warning_box(text);
            SetEvent(returned.get());
        },
        [&] { press_boxes_until_returned(box_thread, returned.get()); });
    // The helper's own wait for the box is only for a box that never comes: generous.
    auto pressed = win::run_captured(test::built_program("fixtures/press_message_box.exe"),
                                     {"Tessaro", "--pid", std::to_string(GetCurrentProcessId()), "--timeout", "120000"});
    ASSERT_TRUE(pressed.has_value());
    EXPECT_EQ(pressed->exit_code, 0u);
    EXPECT_EQ(pressed->output, text);
    EXPECT_EQ(WaitForSingleObject(returned.get(), 60000), WAIT_OBJECT_0);

    auto none = win::run_captured(test::built_program("fixtures/press_message_box.exe"),
                                  {"Tessaro", "--pid", std::to_string(GetCurrentProcessId()), "--timeout", "200"});
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(none->exit_code, 1u);
}

}  // namespace
}  // namespace tessaro::runtime
