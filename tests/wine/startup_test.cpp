// The real program started as a user or a shortcut would start it.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "../unit/http_test_client.h"
#include "../unit/test_env.h"
#include "core/command_line.h"
#include "host/browser_window.h"
#include "core/win_handle.h"
#include "core/utf16.h"
#include "started_process.h"
#include "window_mode_program.h"
#include "wine_paths.h"

namespace tessaro {
namespace {

// Ended with its boxes when the test leaves early.
struct Started {
    test::StartedProgram process;
    DWORD pid = 0;
};

Started start_program(const std::vector<std::string>& args) {
    std::vector<std::string> all{test::built_program("tessaro.exe")};
    all.insert(all.end(), args.begin(), args.end());
    std::wstring line = widen(join_windows_command_line(all));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    EXPECT_TRUE(CreateProcessW(widen(all[0]).c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &si, &pi));
    CloseHandle(pi.hThread);
    return {test::StartedProgram(Handle(pi.hProcess)), pi.dwProcessId};
}

struct BoxSearch {
    DWORD pid;
    HWND box;
};

BOOL CALLBACK find_box(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<BoxSearch*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    wchar_t cls[64] = {};
    GetClassNameW(hwnd, cls, 64);
    if (pid == search->pid && std::wstring(cls) == L"#32770" && IsWindowVisible(hwnd)) {
        search->box = hwnd;
        return FALSE;
    }
    return TRUE;
}

// Waits for the program's message box; gives its caption and text and presses OK. The two
// minutes are only for a box that never comes: a loaded machine may take long to start a program.
std::optional<std::pair<std::string, std::string>> answer_message_box(DWORD pid) {
    for (auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
         std::chrono::steady_clock::now() < give_up;) {
        BoxSearch search{pid, nullptr};
        EnumWindows(find_box, reinterpret_cast<LPARAM>(&search));
        if (search.box) {
            wchar_t caption[256] = {}, text[1024] = {};
            GetWindowTextW(search.box, caption, 256);
            GetDlgItemTextW(search.box, 0xFFFF, text, 1024);  // the static text of a message box
            PostMessageW(search.box, WM_COMMAND, IDOK, 0);
            return std::pair{narrow(caption), narrow(text)};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
}

// The program's exit code once it has ended (the bound is only for a hang).
DWORD wait_exit(const Started& p) {
    EXPECT_EQ(WaitForSingleObject(p.process.get(), 120'000), WAIT_OBJECT_0);
    DWORD code = 1234;
    GetExitCodeProcess(p.process.get(), &code);
    return code;
}

TEST(Startup, LaunchSwitchAsLastArgumentShowsTheMissingIdBoxAndExitsZero) {
    for (auto args : {std::vector<std::string>{"--launch"}, std::vector<std::string>{"--other", "--launch"}}) {
        auto p = start_program(args);
        auto box = answer_message_box(p.pid);
        ASSERT_TRUE(box) << "no message box";
        EXPECT_EQ(box->first, "Tessaro");
        EXPECT_EQ(box->second, "快捷方式缺少分身编号，请在Tessaro里重新创建快捷方式");
        EXPECT_EQ(wait_exit(p), 0u);
    }
}

// Window mode without a browser, started directly (with Wine's own folders): the page address on
// standard output, the end at end of input.
test::WindowModeProgram start_window_mode(const std::vector<std::string>& args,
                                          const std::string& program = test::built_program("tessaro.exe")) {
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    SetEnvironmentVariableW(L"TESSARO_WEBVIEW", L"none");
    auto started = test::start_with_pipes(all);
    SetEnvironmentVariableW(L"TESSARO_WEBVIEW", nullptr);
    return started;
}

TEST(Startup, SwitchInAnotherCaseOrWithAnythingAppendedMeansWindowMode) {
    for (auto args : {std::vector<std::string>{"--LAUNCH", "tq2"}, std::vector<std::string>{"--launch=tq2"},
                      std::vector<std::string>{}}) {
        auto w = start_window_mode(args);
        std::string line = test::read_first_line(w.output.get());
        EXPECT_TRUE(line.starts_with("TESSARO_URL=http://127.0.0.1:")) << line;
        EXPECT_NE(line.find("/__tessaro/launch?code="), std::string::npos) << line;
        EXPECT_EQ(w.close(), 0u);  // end of input ends the program, with 0 like a closed window
    }
}

// The launch URL's port and path, with the session cookie the launch gives.
struct PageSession {
    std::uint16_t port = 0;
    std::string cookie;
};

PageSession open_page_session(const std::string& url_line) {
    constexpr std::string_view prefix = "TESSARO_URL=http://127.0.0.1:";
    EXPECT_TRUE(url_line.starts_with(prefix)) << url_line;
    std::string rest = url_line.substr(std::min(prefix.size(), url_line.size()));
    PageSession session;
    session.port = static_cast<std::uint16_t>(std::stoi(rest.substr(0, rest.find('/'))));
    test::HttpTestClient client(session.port);
    auto launched = client.send(client.request(test::http::verb::get, rest.substr(rest.find('/'))));
    std::string set_cookie(launched[test::http::field::set_cookie]);
    session.cookie = set_cookie.substr(0, set_cookie.find(';'));
    return session;
}

nlohmann::json call_bridge(test::HttpTestClient& client, const PageSession& session, const nlohmann::json& call) {
    auto req = client.request(test::http::verb::post, "/__tessaro/ipc");
    req.set(test::http::field::cookie, session.cookie);
    req.set("X-Tessaro-Bridge", "1");
    req.body() = call.dump();
    return nlohmann::json::parse(client.send(req).body());
}

TEST(Startup, ShellCallsAreAnsweredAndABadOneDoesNotEndTheProgram) {
    auto w = start_window_mode({});
    auto session = open_page_session(test::read_first_line(w.output.get()));
    ASSERT_FALSE(session.cookie.empty());
    test::HttpTestClient client(session.port);
    using nlohmann::json;

    // A mistyped option makes the dialog plugin throw before any dialog opens.
    auto bad = call_bridge(client, session, {{"cmd", "plugin:dialog|open"}, {"args", {{"options", {{"multiple", "yes"}}}}}});
    EXPECT_EQ(bad["ok"], false) << bad.dump();
    EXPECT_TRUE(bad["error"].is_string()) << bad.dump();

    EXPECT_EQ(call_bridge(client, session, {{"cmd", "plugin:app|version"}}), json::parse(R"({"ok":true,"value":"0.4.16"})"));
    EXPECT_EQ(call_bridge(client, session, {{"cmd", "plugin:window|set_title"}, {"args", {{"title", "x"}}}}),
              json::parse(R"({"ok":false,"error":"plugin:window|set_title not allowed by the application's permissions"})"));
    EXPECT_EQ(call_bridge(client, session, {{"cmd", "list_colors "}}),
              json::parse(R"({"ok":false,"error":"Command list_colors  not found"})"));

    EXPECT_EQ(w.close(), 0u);
}

// After an update the page restarts the program; when the successor cannot start, the page
// hears so and the program keeps running instead of vanishing with its window.
TEST(Startup, ARestartThatCannotStartTheSuccessorIsAnErrorAndTheProgramStays) {
    test::TempDir dir;
    std::filesystem::copy_file(test::built_program("tessaro.exe"), dir.path() / "tessaro.exe");
    auto w = start_window_mode({}, dir.utf8() + "\\tessaro.exe");
    auto session = open_page_session(test::read_first_line(w.output.get()));
    // The running program's file is renamed away (as an install does), and nothing took its place.
    std::filesystem::rename(dir.path() / "tessaro.exe", dir.path() / "tessaro.exe.old");

    test::HttpTestClient client(session.port);
    auto reply = call_bridge(client, session, {{"cmd", "plugin:process|restart"}});
    EXPECT_EQ(reply["ok"], false) << reply.dump();
    EXPECT_TRUE(reply["error"].get<std::string>().starts_with("cannot restart the program: ")) << reply.dump();
    EXPECT_EQ(WaitForSingleObject(w.process.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(call_bridge(client, session, {{"cmd", "plugin:app|version"}})["ok"], true);

    EXPECT_EQ(w.close(), 0u);
}

// Two copies of the program must not share a browser profile (the second browser would hand
// its window to the first and exit); a folder is free again once its holder has gone.
TEST(Startup, EachRunningCopyGetsABrowserProfileOfItsOwn) {
    const std::string base = "C:\\data\\webview";
    auto first = host::claim_browser_profile(base);
    auto second = host::claim_browser_profile(base);
    EXPECT_TRUE(first.dir.starts_with(base)) << first.dir;
    EXPECT_TRUE(second.dir.starts_with(base)) << second.dir;
    EXPECT_NE(first.dir, second.dir);
    std::string freed = first.dir;
    first.claim.reset();
    EXPECT_EQ(host::claim_browser_profile(base).dir, freed);
}

}  // namespace
}  // namespace tessaro
