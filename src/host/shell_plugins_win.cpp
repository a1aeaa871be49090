#include "host/shell_plugins.h"

#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>

#include "core/text.h"
#include "win/child_process.h"
#include "core/utf16.h"

namespace tessaro::host {
namespace {

using nlohmann::json;
using Answer = std::optional<Result<json>>;

Answer ok(json value = nullptr) { return Result<json>(std::move(value)); }

std::string text_arg(const json& args, const char* key) {
    if (args.is_object()) {
        auto it = args.find(key);
        if (it != args.end() && it->is_string()) return it->get<std::string>();
    }
    return {};
}

// The dialog's options as the page gives them; a mistyped one is refused before any dialog opens.
Status check_dialog_options(const json& options) {
    if (!options.is_object()) return fail("dialog options must be an object");
    for (const char* key : {"title", "defaultPath"})
        if (auto it = options.find(key); it != options.end() && !it->is_null() && !it->is_string())
            return fail(std::string("dialog option ") + key + " must be a string");
    for (const char* key : {"multiple", "directory"})
        if (auto it = options.find(key); it != options.end() && !it->is_null() && !it->is_boolean())
            return fail(std::string("dialog option ") + key + " must be true or false");
    if (options.value("directory", json(false)) == json(true)) return fail("the file dialog opens files only");
    auto filters = options.find("filters");
    if (filters == options.end() || filters->is_null()) return {};
    if (!filters->is_array()) return fail("dialog option filters must be a list");
    for (const auto& f : *filters) {
        auto name = f.is_object() ? f.find("name") : f.end();
        auto extensions = f.is_object() ? f.find("extensions") : f.end();
        if (!f.is_object() || name == f.end() || !name->is_string() || extensions == f.end() || !extensions->is_array())
            return fail("a dialog filter must be {name, extensions}");
        for (const auto& e : *extensions)
            // The filter text is a list of NUL-separated fields with ';' between patterns.
            if (!e.is_string() || e.get<std::string>().find_first_of(std::string_view(";\0", 2)) != std::string::npos)
                return fail("a dialog filter's extensions must be plain texts");
    }
    return {};
}

// "微信主程序 (*.exe)\0*.exe\0…\0\0" from [{name, extensions: ["exe"]}]
std::wstring dialog_filter(const json& options) {
    std::wstring filter;
    if (auto filters = options.find("filters"); filters != options.end() && filters->is_array()) {
        for (const auto& f : *filters) {
            std::string pattern;
            for (const auto& e : f["extensions"]) {
                if (!pattern.empty()) pattern += ';';
                pattern += "*." + e.get<std::string>();
            }
            if (pattern.empty()) pattern = "*.*";
            filter += widen(f["name"].get<std::string>() + " (" + pattern + ")");
            filter += L'\0';
            filter += widen(pattern);
            filter += L'\0';
        }
    }
    filter += L'\0';
    return filter;
}

Result<json> open_file_dialog(ShellApp& app, const json& options) {
    if (auto checked = check_dialog_options(options); !checked) return std::unexpected(checked.error());
    bool multiple = options.value("multiple", json(false)) == json(true);
    std::wstring filter = dialog_filter(options);
    std::wstring title = widen(text_arg(options, "title"));
    std::wstring initial = widen(text_arg(options, "defaultPath"));
    std::vector<wchar_t> buffer(32768, L'\0');
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = app.window() ? app.window()->window() : nullptr;
    ofn.lpstrFilter = filter.size() > 1 ? filter.c_str() : nullptr;
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = static_cast<DWORD>(buffer.size());
    ofn.lpstrTitle = title.empty() ? nullptr : title.c_str();
    ofn.lpstrInitialDir = initial.empty() ? nullptr : initial.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | (multiple ? OFN_ALLOWMULTISELECT : 0);
    if (!GetOpenFileNameW(&ofn)) {
        if (DWORD error = CommDlgExtendedError()) return fail("the file dialog failed (" + std::to_string(error) + ")");
        return json(nullptr);  // cancelled
    }
    if (!multiple) return json(narrow(buffer.data()));
    // Several files: the folder, then each name, separated by NULs.
    std::vector<std::wstring> parts;
    for (const wchar_t* p = buffer.data(); *p; p += wcslen(p) + 1) parts.emplace_back(p);
    json paths = json::array();
    if (parts.size() == 1) paths.push_back(narrow(parts[0]));
    for (size_t i = 1; i < parts.size(); ++i) paths.push_back(narrow(parts[0] + L"\\" + parts[i]));
    return paths;
}

Result<json> open_url(const std::string& url) {
    if (!is_openable_url(url)) return fail("只能打开网址、邮件和电话链接");
    std::wstring wide = widen(url);
    auto r = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (r <= 32) return fail("打开链接失败");
    return json(nullptr);
}

Result<json> reveal_in_folder(const std::string& path) {
    std::wstring wide = widen(path);
    PIDLIST_ABSOLUTE item = ILCreateFromPathW(wide.c_str());
    if (!item) return fail("找不到这个文件");
    HRESULT hr = SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
    ILFree(item);
    if (FAILED(hr)) return fail("打开文件夹失败");
    return json(nullptr);
}

// The successor is started held, before the window closes: when it cannot start, the page is
// still there to say so (the update is in place; the user can try again or restart by hand).
Result<json> restart_process(ShellApp& app) {
    wchar_t exe[32768];
    DWORD n = GetModuleFileNameW(nullptr, exe, 32768);
    if (n == 0 || n >= 32768) return fail("cannot restart the program: " + describe(last_sys_error()));
    // Through the one process runner: the new process gets our standard handles and nothing else.
    win::ChildSpec plan;
    plan.application.assign(exe, n);
    plan.command_line = GetCommandLineW();
    plan.creation_flags = CREATE_SUSPENDED;
    win::share_own_std_handles(plan);
    auto successor = win::start_child(plan);
    if (!successor) return fail("cannot restart the program: " + describe(successor.error()));
    app.close_window_for_restart();
    ResumeThread(successor->thread.get());
    ExitProcess(0);
}

}  // namespace

bool is_openable_url(std::string_view url) {
    // Blanks, quotes and control characters have no place in a URL and could end it early
    // where the system reads it as a command line.
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f || c == '"') return false;
    for (std::string_view scheme : {"http://", "https://", "mailto:", "tel:"})
        if (url.size() > scheme.size() && equals_ignoring_ascii_case(url.substr(0, scheme.size()), scheme)) return true;
    return false;
}

std::vector<ShellPlugin> core_plugins() {
    return {
        {"app",
         [](ShellApp& app, std::string_view command, const json&) -> Answer {
             if (command == "version") return ok(app.config().version);
             if (command == "name") return ok(app.config().product_name);
             if (command == "identifier") return ok(app.config().identifier);
             return std::nullopt;
         }},
        {"event",
         // Page events are delivered inside the page; the native side sends none.
         [](ShellApp&, std::string_view command, const json&) -> Answer {
             if (command == "listen" || command == "unlisten" || command == "emit") return ok();
             return std::nullopt;
         }},
        {"window",
         [](ShellApp& app, std::string_view command, const json& args) -> Answer {
             BrowserWindow* w = app.window();
             if (command == "is_maximized") return ok(w && w->is_maximized());
             if (command == "is_minimized") return ok(w && w->window() && IsIconic(w->window()));
             if (command == "is_focused") return ok(w && w->window() && GetForegroundWindow() == w->window());
             if (command == "title") return ok(app.window_title());
             if (command == "scale_factor") {
                 UINT dpi = w && w->window() ? GetDpiForWindow(w->window()) : 96;
                 return ok(dpi / 96.0);
             }
             if (command == "minimize") { if (w) w->minimize(); return ok(); }
             if (command == "toggle_maximize") { if (w) w->toggle_maximize(); return ok(); }
             if (command == "close") { if (w) w->close(); return ok(); }
             if (command == "set_focus") { if (w) w->focus(); return ok(); }
             if (command == "start_dragging") { if (w) w->start_dragging(); return ok(); }
             if (command == "report_viewport") {
                 // The page's measure of itself, sent by the shell's own page script on load.
                 auto number = [&](const char* key) {
                     auto it = args.is_object() ? args.find(key) : args.end();
                     return it != args.end() && it->is_number() ? it->get<double>() : 0.0;
                 };
                 if (w) w->page_viewport(number("width"), number("height"), number("scale"));
                 return ok();
             }
             return std::nullopt;
         }},
    };
}

ShellPlugin url_opener_plugin() {
    return {"opener", [](ShellApp&, std::string_view command, const json& args) -> Answer {
                if (command == "open_url") return open_url(text_arg(args, "url"));
                if (command == "reveal_item_in_dir") return reveal_in_folder(text_arg(args, "path"));
                return std::nullopt;
            }};
}

ShellPlugin dialog_plugin() {
    return {"dialog", [](ShellApp& app, std::string_view command, const json& args) -> Answer {
                if (command == "open") {
                    const json& options = args.is_object() && args.contains("options") ? args["options"] : args;
                    return open_file_dialog(app, options);
                }
                if (command == "save" || command == "message" || command == "ask" || command == "confirm")
                    return Result<json>(json(nullptr));  // refused by the grant before it gets here
                return std::nullopt;
            }};
}

ShellPlugin process_plugin() {
    return {"process", [](ShellApp& app, std::string_view command, const json&) -> Answer {
                if (command == "restart") return restart_process(app);
                if (command == "exit") ExitProcess(0);
                return std::nullopt;
            }};
}

namespace {

bool snap_layouts_available() {
    // Snap layouts came with Windows 11 (build 22000); the version functions of kernel32 lie
    // to programs that do not declare it, ntdll's does not.
    using GetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto get_version = ntdll ? reinterpret_cast<GetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion"))) : nullptr;
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    return get_version && get_version(&version) == 0 && version.dwMajorVersion == 10 && version.dwBuildNumber >= 22000;
}

// The system shows the snap-layout menu of the foreground window on Win+Z.
void show_snap_layouts(HWND window) {
    if (!window || GetForegroundWindow() != window || !snap_layouts_available()) return;
    INPUT keys[4] = {};
    const WORD order[4][2] = {{VK_LWIN, 0}, {'Z', 0}, {'Z', KEYEVENTF_KEYUP}, {VK_LWIN, KEYEVENTF_KEYUP}};
    for (int i = 0; i < 4; ++i) {
        keys[i].type = INPUT_KEYBOARD;
        keys[i].ki.wVk = order[i][0];
        keys[i].ki.dwFlags = order[i][1];
    }
    SendInput(4, keys, sizeof(INPUT));
}

}  // namespace

ShellPlugin caption_buttons_plugin() {
    // The buttons themselves are drawn by the caption script; resting on the maximise button
    // asks for the system's snap layouts, which the browser's own frame does not offer there.
    return {"window", [](ShellApp& app, std::string_view command, const json&) -> Answer {
                if (command == "show_snap_overlay") {
                    if (auto* w = app.window()) {
                        w->focus();
                        show_snap_layouts(w->window());
                    }
                    return ok();
                }
                return std::nullopt;
            }};
}

}  // namespace tessaro::host
