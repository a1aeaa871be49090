#include "host/browser_window.h"

#include <shellapi.h>

#include <thread>
#include <utility>
#include <vector>

#include "core/command_line.h"
#include "core/env.h"
#include "win/registry.h"
#include "win/std_streams.h"
#include "core/sys_error.h"
#include "win/child_process.h"
#include "core/utf16.h"

namespace tessaro::host {
namespace {

bool file_exists(const std::string& path) {
    DWORD attrs = GetFileAttributesW(widen(path).c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

std::string unquote(std::string text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    return text;
}

struct FindWindowState {
    DWORD pid;
    const std::wstring& title;
    HWND titled = nullptr;  // the page's window, known by its title
    HWND any = nullptr;     // else the first shown top-level window of the process
};

BOOL CALLBACK match_window(HWND hwnd, LPARAM param) {
    auto* state = reinterpret_cast<FindWindowState*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != state->pid || !IsWindowVisible(hwnd) || GetWindow(hwnd, GW_OWNER) != nullptr) return TRUE;
    if (!state->any) state->any = hwnd;
    wchar_t text[256] = {};
    GetWindowTextW(hwnd, text, 256);
    if (!state->title.empty() && state->title == text) {
        state->titled = hwnd;
        return FALSE;
    }
    return TRUE;
}

// A WinEvent callback carries no context; the program has exactly one main window, whose
// minimum is set once before the hook is installed and whose frame is updated on the same
// (main) thread the hook's events are delivered on.
struct MinimumSize {
    PixelSize inner;
    std::optional<PixelSize> frame;  // measured by the page; estimated until then
};
MinimumSize g_minimum;

void CALLBACK on_location_change(HWINEVENTHOOK, DWORD, HWND hwnd, LONG object, LONG, DWORD, DWORD) {
    // The hook only reports the browser's process; its main window is the unowned top-level one.
    if (object != OBJID_WINDOW || GetAncestor(hwnd, GA_ROOT) != hwnd || GetWindow(hwnd, GW_OWNER) ||
        !IsWindowVisible(hwnd) || IsZoomed(hwnd) || IsIconic(hwnd))
        return;
    UINT dpi = GetDpiForWindow(hwnd);
    RECT outer{};
    GetWindowRect(hwnd, &outer);
    auto grown = grow_to_minimum({outer.right - outer.left, outer.bottom - outer.top}, g_minimum.inner, dpi,
                                 g_minimum.frame.value_or(standard_frame(dpi)));
    if (grown)
        SetWindowPos(hwnd, nullptr, 0, 0, grown->width, grown->height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// A job that ends everything in it when its last handle closes, which at the latest is when
// this process ends, however it ends.
Handle kill_on_close_job() {
    Handle job(CreateJobObjectW(nullptr, nullptr));
    if (!job) return job;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) job.reset();
    return job;
}

// A start can fail for a moment (a scanner holding the browser's file, an update replacing it):
// the app window is worth a few more tries before the user is handed a plain browser tab.
constexpr int kBrowserStarts = 3;
constexpr std::chrono::milliseconds kBrowserRetryPause{250};

std::vector<std::string> browser_arguments(const std::string& browser, const AppWindowSettings& settings,
                                           PixelSize outer) {
    return {
        browser,
        "--app=" + settings.url,
        "--user-data-dir=" + settings.user_data_dir,
        "--window-size=" + std::to_string(outer.width) + "," + std::to_string(outer.height),
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-extensions",
        "--disable-sync",
        // Closing the window must end the browser, so that Tessaro ends with it.
        "--disable-background-mode",
    };
}

bool open_in_default_browser(const std::string& url) {
    std::wstring address = widen(url);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_DEFAULT;
    info.lpVerb = L"open";
    info.lpFile = address.c_str();
    info.nShow = SW_SHOWNORMAL;
    return ShellExecuteExW(&info) != FALSE;
}

}  // namespace

std::optional<std::string> find_chromium_browser() {
    for (const char* exe : {"msedge.exe", "chrome.exe"}) {
        std::string subkey = std::string("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\") + exe;
        for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            if (auto path = win::read_registry_string(root, subkey, "")) {
                std::string candidate = unquote(*path);
                if (file_exists(candidate)) return candidate;
            }
        }
    }
    std::vector<std::string> candidates;
    for (const char* var : {"ProgramFiles(x86)", "ProgramFiles", "LOCALAPPDATA"}) {
        if (auto base = env_var(var)) {
            candidates.push_back(*base + "\\Microsoft\\Edge\\Application\\msedge.exe");
            candidates.push_back(*base + "\\Google\\Chrome\\Application\\chrome.exe");
        }
    }
    for (const auto& candidate : candidates)
        if (file_exists(candidate)) return candidate;
    return std::nullopt;
}

BrowserProfile claim_browser_profile(const std::string& base) {
    constexpr int kSlots = 64;
    for (int slot = 0; slot < kSlots; ++slot) {
        std::wstring name = L"Local\\com.ostrell.velmora.webview." + std::to_wstring(slot);
        SetLastError(ERROR_SUCCESS);
        Handle claim(CreateMutexW(nullptr, FALSE, name.c_str()));
        if (!claim || GetLastError() == ERROR_ALREADY_EXISTS) continue;
        // A browser left from a copy that ended without closing it still holds its folder.
        std::string dir = slot == 0 ? base : base + "-" + std::to_string(slot);
        if (browser_holds_profile(dir)) continue;
        return {std::move(dir), std::move(claim)};
    }
    return {base + "-p" + std::to_string(GetCurrentProcessId()), Handle()};
}

BrowserStartCalls system_browser_start_calls() {
    return {
        .find_browser = find_chromium_browser,
        .start = win::start_child,
        .open_default = open_in_default_browser,
        .pause = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
        .say = win::write_stderr_line,
    };
}

Result<BrowserWindow> BrowserWindow::open(const AppWindowSettings& settings) {
    return open(settings, system_browser_start_calls());
}

Result<BrowserWindow> BrowserWindow::open(const AppWindowSettings& settings, const BrowserStartCalls& calls) {
    BrowserWindow window;
    window.title_ = widen(settings.title);
    window.inner_ = {settings.width, settings.height};
    window.min_inner_ = {settings.min_width, settings.min_height};
    if (auto browser = calls.find_browser()) {
        // The switch sizes the whole window in logical pixels; the page's share is the
        // configured size once the frame is added.
        PixelSize outer = outer_for_inner(window.inner_, 96, standard_frame(96));
        win::ChildSpec plan;
        plan.application = widen(*browser);
        plan.command_line = widen(join_windows_command_line(browser_arguments(*browser, settings, outer)));
        // Started held, so that it is in the job before it can start anything of its own.
        plan.creation_flags = CREATE_SUSPENDED;
        auto say_failed = [&](SysError error) {
            calls.say("[窗口] 浏览器没能启动：" + *browser + "：" + describe(error));
        };
        for (int attempt = 1; attempt <= kBrowserStarts; ++attempt) {
            if (attempt > 1) calls.pause(kBrowserRetryPause);
            auto child = calls.start(plan);
            if (!child) {
                say_failed(child.error());
                continue;
            }
            window.job_ = kill_on_close_job();
            if (!window.job_ || !AssignProcessToJobObject(window.job_.get(), child->process.get())) {
                // Still usable: the profile check keeps a left-over browser from being reused.
                calls.say("[窗口] 浏览器没能放进作业对象：" + describe(last_sys_error()));
                window.job_.reset();
            }
            if (ResumeThread(child->thread.get()) == static_cast<DWORD>(-1)) {
                // A browser that never runs would hold the program open on nothing.
                say_failed(last_sys_error());
                TerminateProcess(child->process.get(), 1);
                window.job_.reset();
                continue;
            }
            window.pid_ = child->pid;
            window.process_ = std::move(child->process);
            return window;
        }
        calls.say("[窗口] 浏览器启动了 " + std::to_string(kBrowserStarts) + " 次都没成功，改用默认浏览器打开界面");
    } else {
        calls.say("[窗口] 没有找到 Microsoft Edge 或 Chrome，改用默认浏览器打开界面");
    }
    // Last resort: the default browser. Whatever process the system names may only hand the page to
    // a browser that already runs, so it says nothing about the window: the shell asks the user.
    if (!calls.open_default(settings.url)) return fail("找不到可以显示界面的浏览器（Microsoft Edge 或 Chrome）");
    return window;
}

HWND BrowserWindow::window() {
    if (hwnd_ && IsWindow(hwnd_)) return hwnd_;
    hwnd_ = nullptr;
    if (!pid_) return nullptr;
    FindWindowState state{pid_, title_};
    EnumWindows(match_window, reinterpret_cast<LPARAM>(&state));
    // Only the titled window is kept: before the page has loaded, the first one may be another.
    hwnd_ = state.titled;
    return state.titled ? state.titled : state.any;
}

void BrowserWindow::minimize() {
    if (HWND h = window()) ShowWindow(h, SW_MINIMIZE);
}

void BrowserWindow::toggle_maximize() {
    if (HWND h = window()) ShowWindow(h, IsZoomed(h) ? SW_RESTORE : SW_MAXIMIZE);
}

bool BrowserWindow::is_maximized() {
    HWND h = window();
    return h && IsZoomed(h);
}

void BrowserWindow::close() {
    if (HWND h = window()) PostMessageW(h, WM_CLOSE, 0, 0);
}

void BrowserWindow::focus() {
    if (HWND h = window()) {
        if (IsIconic(h)) ShowWindow(h, SW_RESTORE);
        SetForegroundWindow(h);
    }
}

void BrowserWindow::start_dragging() {
    // The button is held in the browser's own thread; the system move loop takes over from there.
    if (HWND h = window()) PostMessageW(h, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
}

void BrowserWindow::enforce_minimum_size() {
    if (!pid_ || !min_inner_.width || !min_inner_.height) return;
    g_minimum = {min_inner_, std::nullopt};
    SetWinEventHook(EVENT_OBJECT_LOCATIONCHANGE, EVENT_OBJECT_LOCATIONCHANGE, nullptr, on_location_change, pid_, 0,
                    WINEVENT_OUTOFCONTEXT);
}

void BrowserWindow::page_viewport(double css_width, double css_height, double device_pixel_ratio) {
    HWND h = window();
    if (!h) return;
    // Only the first measure may size the window: later ones follow the user's own sizing.
    bool first = !std::exchange(fitted_, true);
    if (IsZoomed(h) || IsIconic(h)) return;
    RECT rect{};
    GetWindowRect(h, &rect);
    PixelSize outer{rect.right - rect.left, rect.bottom - rect.top};
    auto frame = frame_around_page(outer, css_width, css_height, device_pixel_ratio);
    if (!frame) return;
    g_minimum.frame = *frame;
    if (!first || !inner_.width || !inner_.height) return;
    PixelSize wanted = outer_for_inner(inner_, GetDpiForWindow(h), *frame);
    if (wanted != outer)
        SetWindowPos(h, nullptr, 0, 0, wanted.width, wanted.height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void BrowserWindow::close_and_wait(std::chrono::milliseconds grace) {
    if (!process_) return;
    if (HWND h = window()) PostMessageW(h, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process_.get(), static_cast<DWORD>(grace.count())) == WAIT_OBJECT_0) return;
    if (job_) TerminateJobObject(job_.get(), 1);
    else TerminateProcess(process_.get(), 1);
    WaitForSingleObject(process_.get(), 5000);
}

PixelSize standard_frame(unsigned dpi) {
    RECT rect{0, 0, 0, 0};
    if (!AdjustWindowRectExForDpi(&rect, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi ? dpi : 96)) return {};
    return {rect.right - rect.left, rect.bottom - rect.top};
}

bool browser_holds_profile(const std::string& dir) {
    // Chromium browsers keep "lockfile" open without write sharing while they use a profile.
    std::wstring lock = widen(dir + "\\lockfile");
    Handle file(CreateFileW(lock.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file) return false;
    DWORD error = GetLastError();
    // Access denied: the file is being deleted, so a browser still has it open.
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
}

}  // namespace tessaro::host
