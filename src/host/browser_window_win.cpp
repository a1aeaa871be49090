#include "host/browser_window.h"

#include <shellapi.h>

#include <vector>

#include "core/command_line.h"
#include "core/env.h"
#include "win/registry.h"
#include "win/utf.h"

namespace tessaro::host {
namespace {

bool file_exists(const std::string& path) {
    DWORD attrs = GetFileAttributesW(win::widen(path).c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

std::string unquote(std::string text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    return text;
}

struct FindWindowState {
    DWORD pid;
    HWND found;
};

BOOL CALLBACK match_window(HWND hwnd, LPARAM param) {
    auto* state = reinterpret_cast<FindWindowState*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == state->pid && IsWindowVisible(hwnd) && GetWindow(hwnd, GW_OWNER) == nullptr) {
        state->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

// A WinEvent callback carries no context; the program has exactly one main window, whose
// minimum is set once before the hook is installed and only read afterwards.
struct MinimumSize {
    int width = 0, height = 0;
};
MinimumSize g_minimum;

void CALLBACK on_location_change(HWINEVENTHOOK, DWORD, HWND hwnd, LONG object, LONG, DWORD, DWORD) {
    // The hook only reports the browser's process; its main window is the unowned top-level one.
    if (object != OBJID_WINDOW || GetAncestor(hwnd, GA_ROOT) != hwnd || GetWindow(hwnd, GW_OWNER) ||
        !IsWindowVisible(hwnd) || IsZoomed(hwnd) || IsIconic(hwnd))
        return;
    RECT client{};
    GetClientRect(hwnd, &client);
    UINT dpi = GetDpiForWindow(hwnd);
    int min_w = MulDiv(g_minimum.width, dpi ? dpi : 96, 96);
    int min_h = MulDiv(g_minimum.height, dpi ? dpi : 96, 96);
    int w = client.right - client.left, h = client.bottom - client.top;
    if (w >= min_w && h >= min_h) return;
    RECT outer{};
    GetWindowRect(hwnd, &outer);
    int grow_w = std::max(0, min_w - w), grow_h = std::max(0, min_h - h);
    SetWindowPos(hwnd, nullptr, 0, 0, outer.right - outer.left + grow_w, outer.bottom - outer.top + grow_h,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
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
        win::Handle claim(CreateMutexW(nullptr, FALSE, name.c_str()));
        if (!claim || GetLastError() == ERROR_ALREADY_EXISTS) continue;
        return {slot == 0 ? base : base + "-" + std::to_string(slot), std::move(claim)};
    }
    return {base + "-p" + std::to_string(GetCurrentProcessId()), win::Handle()};
}

Result<BrowserWindow> BrowserWindow::open(const AppWindowSettings& settings) {
    BrowserWindow window;
    window.min_width_ = settings.min_width;
    window.min_height_ = settings.min_height;
    if (auto browser = find_chromium_browser()) {
        std::vector<std::string> args{
            *browser,
            "--app=" + settings.url,
            "--user-data-dir=" + settings.user_data_dir,
            "--window-size=" + std::to_string(settings.width) + "," + std::to_string(settings.height),
            "--no-first-run",
            "--no-default-browser-check",
            "--disable-extensions",
            "--disable-sync",
            // Closing the window must end the browser, so that Tessaro ends with it.
            "--disable-background-mode",
        };
        std::wstring command_line = win::widen(join_windows_command_line(args));
        std::wstring application = win::widen(*browser);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                           &pi)) {
            CloseHandle(pi.hThread);
            window.process_.reset(pi.hProcess);
            window.pid_ = pi.dwProcessId;
            return window;
        }
    }
    // Last resort: the default browser. Whatever process the system names may only hand the page to
    // a browser that already runs, so it says nothing about the window: the shell asks the user.
    std::wstring url = win::widen(settings.url);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_DEFAULT;
    info.lpVerb = L"open";
    info.lpFile = url.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info)) return fail("找不到可以显示界面的浏览器（Microsoft Edge 或 Chrome）");

    return window;
}

HWND BrowserWindow::window() {
    if (hwnd_ && IsWindow(hwnd_)) return hwnd_;
    hwnd_ = nullptr;
    if (!pid_) return nullptr;
    FindWindowState state{pid_, nullptr};
    EnumWindows(match_window, reinterpret_cast<LPARAM>(&state));
    hwnd_ = state.found;
    return hwnd_;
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
    if (!pid_ || !min_width_ || !min_height_) return;
    g_minimum = {min_width_, min_height_};
    SetWinEventHook(EVENT_OBJECT_LOCATIONCHANGE, EVENT_OBJECT_LOCATIONCHANGE, nullptr, on_location_change, pid_, 0,
                    WINEVENT_OUTOFCONTEXT);
}

}  // namespace tessaro::host
