// The program's window through its whole life, with a stand-in browser: Wine has no Chromium
// for Windows, so the fixture fake_browser.exe is put where the program looks for Edge
// (%LOCALAPPDATA%\Microsoft\Edge\Application\msedge.exe) and behaves as a browser does towards
// its profile folder, its window and the page.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "../unit/http_test_client.h"
#include "core/command_line.h"
#include "host/browser_window.h"
#include "core/win_handle.h"
#include "core/utf16.h"
#include "process_windows.h"
#include "started_process.h"
#include "wine_paths.h"

namespace tessaro {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

struct BrowserStart {
    DWORD pid = 0, parent = 0;
    std::string dir;
    int client_width = 0, client_height = 0;
};

struct PageLoad {
    std::uint16_t port = 0;
    std::string cookie;
    std::string version;
};

// A private user (APPDATA, LOCALAPPDATA, USERPROFILE) with the stand-in browser installed.
class BrowserWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        root_ = stdfs::path(temp) / ("tessaro-window-" + std::to_string(GetCurrentProcessId()) + "-" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        stdfs::remove_all(root_);
        stdfs::create_directories(root_ / "user/AppData/Roaming");
        stdfs::path edge = root_ / "user/AppData/Local/Microsoft/Edge/Application";
        stdfs::create_directories(edge);
        stdfs::copy_file(widen(test::built_program("fixtures/fake_browser.exe")), edge / "msedge.exe");
        log_ = root_ / "browser.log";
    }

    void TearDown() override {
        for (auto& p : started_)
            if (WaitForSingleObject(p.get(), 0) == WAIT_TIMEOUT) TerminateProcess(p.get(), 99);
        // Windows a failing run left behind, and their programs (a browser and the copy of the
        // program that started it), known by their ids only.
        std::smatch m;
        for (auto& line : HasFailure() ? lines() : std::vector<std::string>{}) {
            std::cerr << "  browser.log: " << line << "\n";
            if (!std::regex_search(line, m, std::regex(R"(^start pid=(\d+) parent=(\d+))"))) continue;
            for (auto [i, program] : {std::pair{1, L"msedge.exe"}, std::pair{2, L"tessaro.exe"}}) {
                Handle left = test::open_started_process(static_cast<DWORD>(std::stoul(m[i])), program, began_);
                if (left) TerminateProcess(left.get(), 99);
            }
        }
        std::error_code ignored;
        for (int i = 0; i < 20 && stdfs::exists(root_); ++i) {
            stdfs::remove_all(root_, ignored);
            if (stdfs::exists(root_)) std::this_thread::sleep_for(100ms);
        }
    }

    // Starts tessaro.exe in window mode as the user would, in this test's user folders.
    HANDLE start_program() {
        struct Variable {
            const wchar_t* name;
            std::wstring value;
        };
        const Variable variables[] = {
            {L"APPDATA", (root_ / "user/AppData/Roaming").make_preferred().wstring()},
            {L"LOCALAPPDATA", (root_ / "user/AppData/Local").make_preferred().wstring()},
            {L"USERPROFILE", (root_ / "user").make_preferred().wstring()},
            {L"FAKE_BROWSER_LOG", log_.wstring()},
        };
        std::vector<std::pair<const wchar_t*, std::optional<std::wstring>>> saved;
        auto keep = [&](const wchar_t* name) {
            wchar_t value[32768];
            DWORD n = GetEnvironmentVariableW(name, value, 32768);
            saved.emplace_back(name, n ? std::optional<std::wstring>(value) : std::nullopt);
        };
        for (const auto& v : variables) {
            keep(v.name);
            SetEnvironmentVariableW(v.name, v.value.c_str());
        }
        keep(L"TESSARO_WEBVIEW");
        SetEnvironmentVariableW(L"TESSARO_WEBVIEW", nullptr);

        std::string exe = test::built_program("tessaro.exe");
        std::wstring line = widen(join_windows_command_line({exe}));
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        BOOL started = CreateProcessW(widen(exe).c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                      nullptr, &si, &pi);
        for (auto& [name, value] : saved) SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
        EXPECT_TRUE(started);
        if (!started) return nullptr;
        CloseHandle(pi.hThread);
        started_.emplace_back(pi.hProcess);
        return pi.hProcess;
    }

    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            out.push_back(line);
        }
        return out;
    }

    // Waits until the log has `count` lines starting with `prefix`; gives the last of them. The log
    // is read at least once, so a zero timeout asks what is there now.
    std::optional<std::string> wait_line(std::string_view prefix, size_t count = 1,
                                         std::chrono::milliseconds timeout = 120s) {
        for (auto deadline = std::chrono::steady_clock::now() + timeout;; std::this_thread::sleep_for(100ms)) {
            std::vector<std::string> found;
            for (auto& line : lines())
                if (line.starts_with(prefix)) found.push_back(line);
            if (found.size() >= count) return found[count - 1];
            if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        }
    }

    BrowserStart browser_start(size_t nth) {
        auto line = wait_line("start ", nth);
        EXPECT_TRUE(line) << "browser " << nth << " did not start";
        BrowserStart start;
        std::smatch m;
        if (line && std::regex_search(*line, m, std::regex(R"(pid=(\d+) parent=(\d+) dir=(.*) window-size=\S+ client=(\d+)x(\d+))"))) {
            start = {static_cast<DWORD>(std::stoul(m[1])), static_cast<DWORD>(std::stoul(m[2])), m[3],
                     std::stoi(m[4]), std::stoi(m[5])};
        }
        return start;
    }

    PageLoad page_load(size_t nth) {
        auto line = wait_line("page ", nth);
        EXPECT_TRUE(line) << "page " << nth << " did not load";
        PageLoad load;
        std::smatch m;
        if (line && std::regex_search(*line, m, std::regex(R"(^page port=(\d+) cookie=(\S+) version=(.*)$)")))
            load = {static_cast<std::uint16_t>(std::stoi(m[1])), m[2], m[3]};
        else if (line)
            ADD_FAILURE() << *line;
        return load;
    }

    // A shell call as the page makes it; nothing when the program went away before answering.
    static std::optional<std::string> call_json(const PageLoad& page, const std::string& body,
                                                std::chrono::seconds limit = 60s) {
        try {
            test::HttpTestClient client(page.port, limit);
            auto req = client.request(test::http::verb::post, "/__tessaro/ipc");
            req.set(test::http::field::cookie, page.cookie);
            req.set("X-Tessaro-Bridge", "1");
            req.body() = body;
            return client.send(req).body();
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    static std::optional<std::string> call(const PageLoad& page, const std::string& cmd) {
        return call_json(page, nlohmann::json{{"cmd", cmd}}.dump());
    }

    // Closes the window from the page; gives the program's exit code, or nothing when it did
    // not end (it is then ended).
    static std::optional<DWORD> close_window(const PageLoad& page, HANDLE program) {
        call(page, "plugin:window|close");
        if (WaitForSingleObject(program, 60000) != WAIT_OBJECT_0) {
            TerminateProcess(program, 99);
            return std::nullopt;
        }
        DWORD code = 1234;
        GetExitCodeProcess(program, &code);
        return code;
    }

    static void send_only(const PageLoad& page, const std::string& cmd) {
        test::HttpTestClient client(page.port);
        auto req = client.request(test::http::verb::post, "/__tessaro/ipc");
        req.set(test::http::field::cookie, page.cookie);
        req.set("X-Tessaro-Bridge", "1");
        req.body() = nlohmann::json{{"cmd", cmd}}.dump();
        req.prepare_payload();
        std::ostringstream raw;
        raw << req;
        client.write_raw(raw.str());
    }

    bool ends_within(DWORD browser_pid, std::chrono::milliseconds timeout) const {
        Handle process = test::open_started_process(browser_pid, L"msedge.exe", began_);
        if (!process) return true;  // already gone
        return WaitForSingleObject(process.get(), static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
    }

    static SIZE client_size(HWND window) {
        RECT r{};
        GetClientRect(window, &r);
        return {r.right, r.bottom};
    }

    // Waits until the window's client area passes `ok`; gives the size last seen. Up to a minute,
    // which only a faulty window reaches: a loaded machine may take long to answer.
    static SIZE wait_client(HWND window, const std::function<bool(SIZE)>& ok) {
        SIZE size{};
        for (int i = 0; i < 600; ++i, std::this_thread::sleep_for(100ms))
            if (ok(size = client_size(window))) break;
        return size;
    }

    const ULONGLONG began_ = test::system_time_now();
    stdfs::path root_, log_;
    std::vector<Handle> started_;
};

constexpr int kStrip = 30;  // the stand-in's own title bar inside its client area

TEST_F(BrowserWindowTest, KilledProgramTakesItsWindowAlongAndTheNextStartGetsAWorkingPage) {
    HANDLE first = start_program();
    ASSERT_TRUE(first);
    BrowserStart browser = browser_start(1);
    // The configured 980 x 680 is the page's size: the window opens around it.
    EXPECT_EQ(browser.client_width, 980);
    EXPECT_EQ(browser.client_height, 680);
    PageLoad page = page_load(1);
    EXPECT_EQ(page.version, R"({"ok":true,"value":"0.4.16"})");
    EXPECT_TRUE(page.cookie.starts_with("tessaro_session_" + std::to_string(page.port) + "=")) << page.cookie;

    // Once the page has measured itself, the window gives it exactly the configured size. (The
    // minimum is kept through location-change events, which Wine does not send across processes.)
    HWND window = test::visible_window_of(browser.pid);
    ASSERT_TRUE(window);
    SIZE fitted = wait_client(window, [](SIZE s) { return s.cy == 680 + kStrip; });
    EXPECT_EQ(fitted.cx, 980);
    EXPECT_EQ(fitted.cy, 680 + kStrip);

    ASSERT_TRUE(TerminateProcess(first, 9));
    ASSERT_EQ(WaitForSingleObject(first, 60000), WAIT_OBJECT_0);
    EXPECT_TRUE(ends_within(browser.pid, 60s)) << "the window outlived the program";

    HANDLE second = start_program();
    ASSERT_TRUE(second);
    BrowserStart again = browser_start(2);
    PageLoad page_again = page_load(2);
    EXPECT_EQ(page_again.version, R"({"ok":true,"value":"0.4.16"})");
    EXPECT_EQ(again.dir, browser.dir) << "the freed profile folder is used again";
    EXPECT_EQ(WaitForSingleObject(second, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the second start ended at once";

    // The page closes the window: the browser ends, and the program with it, with 0.
    EXPECT_EQ(close_window(page_again, second), 0u);
    EXPECT_TRUE(wait_line("close", 1));
    // Every browser either program started has ended by now, and one that handed over logged it first.
    EXPECT_FALSE(wait_line("handoff", 1, 0ms)) << "a browser was started on a profile still in use";
}

TEST_F(BrowserWindowTest, RestartClosesTheWindowFirstAndReopensOnTheSameProfile) {
    HANDLE first = start_program();
    ASSERT_TRUE(first);
    BrowserStart browser = browser_start(1);
    PageLoad page = page_load(1);

    // No answer comes: the program is gone before it could reply.
    send_only(page, "plugin:process|restart");
    ASSERT_EQ(WaitForSingleObject(first, 60000), WAIT_OBJECT_0);
    BrowserStart next = browser_start(2);
    PageLoad next_page = page_load(2);
    EXPECT_EQ(next_page.version, R"({"ok":true,"value":"0.4.16"})");
    EXPECT_EQ(next.dir, browser.dir);

    // The old window was closed as a user closes it, before the new one started. (The id ends at
    // the space: pid 100 must not match the line of pid 1008.)
    auto all = lines();
    auto closed = std::ranges::find(all, "close");
    auto second_start = std::ranges::find_if(all, [&](auto& l) { return l.starts_with("start pid=" + std::to_string(next.pid) + " "); });
    EXPECT_NE(closed, all.end()) << "the old window got no WM_CLOSE";
    EXPECT_LT(closed, second_start);

    // The successor is the new window's parent; it ends with 0 when its window is closed.
    Handle successor = test::open_started_process(next.parent, L"tessaro.exe", began_);
    ASSERT_TRUE(successor);
    EXPECT_EQ(close_window(next_page, successor.get()), 0u);
    // Both programs have ended, and their browsers with them: a handover would be logged by now.
    EXPECT_FALSE(wait_line("handoff", 1, 0ms));
}

// The page's file-open dialog is the system's, owned by the window, with the page's title and
// filter; it answers the chosen path, or null when cancelled.
TEST_F(BrowserWindowTest, FileDialogIsNativeAndAnswersThePathOrNull) {
    HANDLE program = start_program();
    ASSERT_TRUE(program);
    BrowserStart browser = browser_start(1);
    PageLoad page = page_load(1);
    HWND owner = test::visible_window_of(browser.pid);
    const std::string chosen = test::built_program("fixtures/wechat/Weixin.exe");
    const std::string open = nlohmann::json{
        {"cmd", "plugin:dialog|open"},
        {"args",
         {{"options",
           {{"title", "选择微信主程序 Weixin.exe"}, {"multiple", false},
            {"filters", {{{"name", "微信主程序"}, {"extensions", {"exe"}}}}}}}}}}.dump();

    for (bool pick : {true, false}) {
        SCOPED_TRACE(pick ? "pick" : "cancel");
        std::optional<std::string> reply;
        // The call is answered only once the dialog below is found and pressed: its client waits
        // longer than that search may take.
        std::thread caller([&] { reply = call_json(page, open, 10min); });
        HWND dialog = nullptr;
        for (auto give_up = std::chrono::steady_clock::now() + 2min; !dialog && std::chrono::steady_clock::now() < give_up;
             std::this_thread::sleep_for(100ms))
            dialog = FindWindowW(L"#32770", L"选择微信主程序 Weixin.exe");
        if (dialog) {
            DWORD pid = 0;
            GetWindowThreadProcessId(dialog, &pid);
            EXPECT_EQ(pid, GetProcessId(program));
            EXPECT_EQ(GetWindow(dialog, GW_OWNER), owner);
            if (pick) SetDlgItemTextW(dialog, 0x47c /* the file name box */, widen(chosen).c_str());
            PostMessageW(dialog, WM_COMMAND, pick ? IDOK : IDCANCEL, 0);
        } else {
            TerminateProcess(program, 99);  // ends the call that waits on a dialog nobody can press
        }
        caller.join();
        ASSERT_TRUE(dialog) << "no dialog";
        ASSERT_TRUE(reply);
        EXPECT_EQ(nlohmann::json::parse(*reply),
                  (nlohmann::json{{"ok", true}, {"value", pick ? nlohmann::json(chosen) : nlohmann::json(nullptr)}}));
    }
    EXPECT_EQ(close_window(page, program), 0u);
}

// A browser left over from a copy of the program that ended without closing it still holds its
// profile folder; the next copy must take another one, or its browser would hand the window
// to the old one and exit.
// A browser start that fails for a moment is tried again, three starts in all, each failure said
// on standard error; only then does the default browser get the page. The calls that reach the
// system are replaced, so no start has to fail for real.
TEST_F(BrowserWindowTest, AFailedBrowserStartIsTriedAgainBeforeTheDefaultBrowserTakesOver) {
    constexpr int kFails = 1359;  // Wine's new process died before its start was done
    struct Case {
        const char* what;
        bool found;
        std::vector<bool> starts;  // the outcome of each start the program makes
        bool default_opens;
        bool app_window;           // else the default browser has the page, or nothing has
        std::string lines;         // each line said: F a failed start, D the default browser, N none found
    };
    const std::string fake = test::built_program("fixtures/fake_browser.exe");
    const Case cases[] = {
        {"one failure", true, {false, true}, true, true, "F"},
        {"three failures", true, {false, false, false}, true, false, "FFFD"},
        {"no browser", false, {}, true, false, "N"},
        {"nothing shows the page", true, {false, false, false}, false, false, "FFFD"},
    };
    auto line_is = [&](char kind, const std::string& line) {
        switch (kind) {
            case 'F': return line.find(fake) != std::string::npos && line.ends_with("(os error 1359)");
            case 'D': return line.find("默认浏览器") != std::string::npos;
            default: return line.find("没有找到") != std::string::npos;
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t starts = 0;
        std::vector<std::chrono::milliseconds> pauses;
        std::vector<std::string> said, defaults;
        host::BrowserStartCalls calls{
            .find_browser = [&]() -> std::optional<std::string> {
                if (c.found) return fake;
                return std::nullopt;
            },
            .start = [&](const win::ChildSpec& plan) -> std::expected<win::Child, SysError> {
                EXPECT_EQ(plan.application, widen(fake));
                if (!c.starts.at(starts++)) return std::unexpected(SysError{kFails});
                return win::start_child(plan);
            },
            .open_default = [&](const std::string& url) {
                defaults.push_back(url);
                return c.default_opens;
            },
            .pause = [&](std::chrono::milliseconds pause) { pauses.push_back(pause); },
            .say = [&](std::string_view line) { said.emplace_back(line); },
        };
        host::AppWindowSettings settings{.url = "http://127.0.0.1:9/?code=x",
                                         .title = "Tessaro",
                                         .user_data_dir = (root_ / "profile").string(),
                                         .width = 980,
                                         .height = 680};
        auto window = host::BrowserWindow::open(settings, calls);

        EXPECT_EQ(starts, c.starts.size()) << "a start after one that worked, or too few tries";
        EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(starts ? starts - 1 : 0, 250ms));
        ASSERT_EQ(said.size(), c.lines.size()) << ::testing::PrintToString(said);
        for (size_t i = 0; i < said.size(); ++i) EXPECT_TRUE(line_is(c.lines[i], said[i])) << said[i];
        EXPECT_EQ(defaults, c.app_window ? std::vector<std::string>{} : std::vector<std::string>{settings.url});
        if (!c.app_window && !c.default_opens) {
            ASSERT_FALSE(window);
            EXPECT_EQ(window.error(), "找不到可以显示界面的浏览器（Microsoft Edge 或 Chrome）");
            continue;
        }
        ASSERT_TRUE(window) << window.error();
        ASSERT_EQ(window->process() != nullptr, c.app_window);
        if (!c.app_window) continue;
        // The browser that did start lives in the window's job: it ends with the window.
        HANDLE browser = nullptr;
        ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), window->process(), GetCurrentProcess(), &browser,
                                    SYNCHRONIZE, FALSE, 0));
        Handle held(browser);
        EXPECT_EQ(WaitForSingleObject(browser, 0), static_cast<DWORD>(WAIT_TIMEOUT));
        window = std::unexpected(std::string());
        EXPECT_EQ(WaitForSingleObject(browser, 120000), WAIT_OBJECT_0);
    }
}

TEST(BrowserProfile, AFolderALiveBrowserHoldsIsNotReused) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    stdfs::path base = stdfs::path(temp) / ("tessaro-profile-" + std::to_string(GetCurrentProcessId()));
    stdfs::create_directories(base);
    std::string base_text = narrow(base.wstring());
    {
        // As a Chromium browser holds it.
        Handle lock(CreateFileW((base / "lockfile").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                     CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr));
        ASSERT_TRUE(lock);
        EXPECT_TRUE(host::browser_holds_profile(base_text));
        auto claimed = host::claim_browser_profile(base_text);
        EXPECT_NE(claimed.dir, base_text);
    }
    EXPECT_FALSE(host::browser_holds_profile(base_text));
    // A lock file left behind by a browser that crashed holds nothing.
    { std::ofstream(base / "lockfile") << ""; }
    EXPECT_FALSE(host::browser_holds_profile(base_text));
    EXPECT_EQ(host::claim_browser_profile(base_text).dir, base_text);
    stdfs::remove_all(base);
}

}  // namespace
}  // namespace tessaro
