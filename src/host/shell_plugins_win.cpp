#include "host/shell_plugins.h"

#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cctype>

#include "win/child_process.h"
#include "win/utf.h"

namespace tessaro::host {
namespace {

using nlohmann::json;
using Answer = std::optional<Result<json>>;

Answer ok(json value = nullptr) { return Result<json>(std::move(value)); }

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string text_arg(const json& args, const char* key) {
    if (args.is_object()) {
        auto it = args.find(key);
        if (it != args.end() && it->is_string()) return it->get<std::string>();
    }
    return {};
}

// "Weixin (*.exe)\0*.exe\0…\0\0" from [{name, extensions: ["exe"]}]
std::wstring dialog_filter(const json& options) {
    std::wstring filter;
    auto filters = options.is_object() ? options.find("filters") : options.end();
    if (options.is_object() && filters != options.end() && filters->is_array()) {
        for (const auto& f : *filters) {
            if (!f.is_object()) continue;
            std::string pattern;
            if (auto ext = f.find("extensions"); ext != f.end() && ext->is_array()) {
                for (const auto& e : *ext) {
                    if (!e.is_string()) continue;
                    if (!pattern.empty()) pattern += ';';
                    pattern += "*." + e.get<std::string>();
                }
            }
            if (pattern.empty()) pattern = "*.*";
            std::string name = f.contains("name") && f["name"].is_string() ? f["name"].get<std::string>() : pattern;
            filter += win::widen(name + " (" + pattern + ")");
            filter += L'\0';
            filter += win::widen(pattern);
            filter += L'\0';
        }
    }
    filter += L'\0';
    return filter;
}

Result<json> open_file_dialog(ShellApp& app, const json& options) {
    bool multiple = options.is_object() && options.value("multiple", false);
    std::wstring filter = dialog_filter(options);
    std::wstring title = win::widen(text_arg(options, "title"));
    std::wstring initial = win::widen(text_arg(options, "defaultPath"));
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
    if (!GetOpenFileNameW(&ofn)) return json(nullptr);  // cancelled
    if (!multiple) return json(win::narrow(buffer.data()));
    // Several files: the folder, then each name, separated by NULs.
    std::vector<std::wstring> parts;
    for (const wchar_t* p = buffer.data(); *p; p += wcslen(p) + 1) parts.emplace_back(p);
    json paths = json::array();
    if (parts.size() == 1) paths.push_back(win::narrow(parts[0]));
    for (size_t i = 1; i < parts.size(); ++i) paths.push_back(win::narrow(parts[0] + L"\\" + parts[i]));
    return paths;
}

Result<json> open_url(const std::string& url) {
    if (!is_openable_url(url)) return fail("只能打开网址、邮件和电话链接");
    std::wstring wide = win::widen(url);
    auto r = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (r <= 32) return fail("打开链接失败");
    return json(nullptr);
}

Result<json> reveal_in_folder(const std::string& path) {
    std::wstring wide = win::widen(path);
    PIDLIST_ABSOLUTE item = ILCreateFromPathW(wide.c_str());
    if (!item) return fail("找不到这个文件");
    HRESULT hr = SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
    ILFree(item);
    if (FAILED(hr)) return fail("打开文件夹失败");
    return json(nullptr);
}

[[noreturn]] void restart_process() {
    wchar_t exe[32768];
    DWORD n = GetModuleFileNameW(nullptr, exe, 32768);
    if (n > 0 && n < 32768) {
        // Through the one process runner: the new process gets our standard handles and nothing else.
        win::ChildSpec spec;
        spec.application.assign(exe, n);
        spec.command_line = GetCommandLineW();
        win::share_own_std_handles(spec);
        (void)win::start_child(spec);
    }
    ExitProcess(0);
}

}  // namespace

bool is_openable_url(std::string_view url) {
    std::string lower = lower_ascii(url.substr(0, std::min<size_t>(url.size(), 16)));
    for (std::string_view scheme : {"http://", "https://", "mailto:", "tel:"})
        if (lower.starts_with(scheme) && url.size() > scheme.size()) return true;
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
         [](ShellApp& app, std::string_view command, const json&) -> Answer {
             BrowserWindow* w = app.window();
             if (command == "is_maximized") return ok(w && w->is_maximized());
             if (command == "is_minimized") return ok(w && w->window() && IsIconic(w->window()));
             if (command == "is_focused") return ok(w && w->window() && GetForegroundWindow() == w->window());
             if (command == "scale_factor") {
                 UINT dpi = w && w->window() ? GetDpiForWindow(w->window()) : 96;
                 return ok(dpi / 96.0);
             }
             if (command == "minimize") { if (w) w->minimize(); return ok(); }
             if (command == "toggle_maximize") { if (w) w->toggle_maximize(); return ok(); }
             if (command == "close") { if (w) w->close(); return ok(); }
             if (command == "set_focus") { if (w) w->focus(); return ok(); }
             if (command == "start_dragging") { if (w) w->start_dragging(); return ok(); }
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
    return {"process", [](ShellApp&, std::string_view command, const json&) -> Answer {
                if (command == "restart") restart_process();
                if (command == "exit") ExitProcess(0);
                return std::nullopt;
            }};
}

ShellPlugin caption_buttons_plugin() {
    // The buttons themselves are drawn by the page script; the snap layouts need the real
    // window, which only Windows 11's own frame offers, so the request only focuses it.
    return {"window", [](ShellApp& app, std::string_view command, const json&) -> Answer {
                if (command == "show_snap_overlay") {
                    if (auto* w = app.window()) w->focus();
                    return ok();
                }
                return std::nullopt;
            }};
}

}  // namespace tessaro::host
