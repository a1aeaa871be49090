/*
 * Runs the shell's single window and its event loop. The builder gathers plugins, a setup hook and
 * a command handler, and `build` moves them into a `ShellApp` whose queue signals an auto-reset
 * wake event on every post. `create_window` starts the page host, whose bridge callback posts each
 * page call onto that queue, so `dispatch` runs on the thread inside `run`. `run` calls the setup
 * hook and `show_window`, then waits on the wake event, an optional "window gone" handle and
 * window messages. Names starting with "plugin:" go to plugins after a permission check; all
 * others go to the command handler.
 */
#include "host/shell_app.h"

#include <chrono>

#include "app/invoke_handler.h"
#include "store/store.h"
#include "core/detached_thread.h"
#include "core/env.h"
#include "host/assets.h"
#include "win/std_streams.h"
#include "core/utf16.h"

namespace tessaro::host {
namespace {

// Where the window's browser keeps its profile: inside the data folder, else the temp folder.
std::string browser_profile_dir() {
    // `app_data_dir` may yield nothing; the profile then lives in the user's temp folder instead.
    if (auto dir = store::app_data_dir()) return fs::to_utf8(*dir / "webview");
    return fs::to_utf8(fs::user_temp_folder() / "tessaro-webview");
}

// The caption-button plugin's page script, served once the plugin is attached to the window.
constexpr std::string_view kCaptionScript = "/__tessaro/caption.js";

// For example, a refused "plugin:dialog|save" yields "plugin:dialog|save not allowed by the
// application's permissions".
std::string not_allowed_text(std::string_view operation) {
    return std::string(operation) + " not allowed by the application's permissions";
}

// "plugin:<plugin>|<command>"
std::optional<std::pair<std::string, std::string>> split_plugin_name(std::string_view name) {
    // "plugin:window|minimize" gives {"window", "minimize"}. Only the first '|' splits, so
    // "plugin:a|b|c" gives {"a", "b|c"}. A missing prefix or a missing bar gives nullopt.
    constexpr std::string_view prefix = "plugin:";
    if (!name.starts_with(prefix)) return std::nullopt;
    name.remove_prefix(prefix.size());
    auto bar = name.find('|');
    if (bar == std::string_view::npos) return std::nullopt;
    return std::pair{std::string(name.substr(0, bar)), std::string(name.substr(bar + 1))};
}

}  // namespace

// Plugins keep registration order, and `dispatch_plugin` tries them in that order, so several
// plugins may share one name.
ShellBuilder& ShellBuilder::plugin(ShellPlugin plugin) {
    plugins_.push_back(std::move(plugin));
    return *this;
}

ShellBuilder& ShellBuilder::setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
}

ShellBuilder& ShellBuilder::invoke_handler(CommandHandler handler) {
    handler_ = std::move(handler);
    return *this;
}

// The builder's members are moved out, so a second `build` gets empty ones. The constructor cannot
// report failure, so the wake event is checked here.
Result<std::unique_ptr<ShellApp>> ShellBuilder::build(app::AppConfig config) {
    std::unique_ptr<ShellApp> app(new ShellApp(std::move(config), std::move(plugins_), std::move(setup_), std::move(handler_)));
    if (!app->wake_) return fail("cannot create the event loop's wake event: " + describe(last_sys_error()));
    return app;
}

// The queue's notifier captures the raw wake handle, so a post from any thread signals the
// auto-reset event that `run` waits on.
ShellApp::ShellApp(app::AppConfig config, std::vector<ShellPlugin> plugins, SetupHook setup, CommandHandler handler)
    : config_(std::move(config)),
      plugins_(std::move(plugins)),
      setup_(std::move(setup)),
      handler_(std::move(handler)),
      wake_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      queue_([event = wake_.get()] { SetEvent(event); }) {}

ShellApp::~ShellApp() = default;

Status ShellApp::create_window(const app::WindowConfig& entry) {
    if (host_) return fail("主窗口已经建好了");
    host::PageHostOptions options;
    // A relative entry is made root-relative: "index.html" becomes "/index.html".
    options.entry = entry.url.starts_with('/') ? entry.url : "/" + entry.url;
    // The caption script is held back by the page host until `attach_caption_buttons` releases it.
    options.held_back = {std::string(kCaptionScript)};
    host_ = std::make_unique<host::PageHost>(
        host::page_assets(),
        [this](std::string name, nlohmann::json args, host::BridgeReply reply) {
            // The bridge may call from another thread; posting here means every `dispatch` runs on
            // the thread that runs `run`.
            queue_.post([this, name = std::move(name), args = std::move(args), reply = std::move(reply)]() mutable {
                dispatch(std::move(name), std::move(args), std::move(reply));
            });
        },
        std::move(options));
    // The window settings are filled only once the host has started and given its URL.
    auto url = host_->start();
    if (!url) return fail(url.error());
    window_title_ = entry.title;
    window_settings_.url = *url;
    window_settings_.title = entry.title;
    window_settings_.width = entry.width;
    window_settings_.height = entry.height;
    window_settings_.min_width = entry.min_width;
    window_settings_.min_height = entry.min_height;
    return {};
}

Status ShellApp::attach_caption_buttons() {
    if (!host_) return fail("还没有主窗口，无法加上标题栏按钮");
    return host_->release_asset(kCaptionScript);
}

Status ShellApp::show_window() {
    if (env_var("TESSARO_WEBVIEW") == "none") {
        // Tests open the page in their own browser; the program lives until standard input ends.
        win::write_stdout_line("TESSARO_URL=" + window_settings_.url);
        // This is a manual-reset event, so it stays signalled once standard input has ended.
        HANDLE stdin_closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        window_gone_.reset(stdin_closed);
        start_detached_thread([stdin_closed] {
            HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
            char buf[256];
            DWORD got = 0;
            // Input is read and discarded until end of file or a read error.
            while (in && in != INVALID_HANDLE_VALUE && ReadFile(in, buf, sizeof buf, &got, nullptr) && got > 0) {
            }
            SetEvent(stdin_closed);
        });
        return {};
    }

    // The claim is held in `browser_profile_claim_` until `close_window_for_restart` lets it go.
    auto profile = claim_browser_profile(browser_profile_dir());
    window_settings_.user_data_dir = profile.dir;
    browser_profile_claim_ = std::move(profile.claim);
    auto browser = BrowserWindow::open(window_settings_);
    if (!browser) return fail(browser.error());
    browser_.emplace(std::move(*browser));
    browser_->enforce_minimum_size();
    if (browser_->process()) {
        HANDLE dup = nullptr;
        // The duplicate has only SYNCHRONIZE access, which is enough for `run` to wait on the
        // browser's exit. If duplication fails, `dup` stays null and `run` waits without a window
        // handle.
        DuplicateHandle(GetCurrentProcess(), browser_->process(), GetCurrentProcess(), &dup, SYNCHRONIZE, FALSE, 0);
        window_gone_.reset(dup);
    } else {
        // A default browser that reuses a running process tells nothing about the page's tab,
        // so the user ends the program from this box.
        HANDLE box_closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        window_gone_.reset(box_closed);
        std::wstring caption = widen(config_.product_name);
        start_detached_thread([box_closed, caption] {
            MessageBoxW(nullptr, L"Tessaro 已在浏览器中打开。关闭这个提示即退出 Tessaro。", caption.c_str(),
                        MB_ICONINFORMATION | MB_SETFOREGROUND);
            SetEvent(box_closed);
        });
    }
    return {};
}

void ShellApp::close_window_for_restart() {
    // The browser gets up to 5 seconds to close before the profile claim is released for the
    // successor.
    if (browser_) browser_->close_and_wait(std::chrono::seconds(5));
    browser_profile_claim_.reset();
}

void ShellApp::dispatch(std::string name, nlohmann::json args, host::BridgeReply reply) {
    if (name.starts_with("plugin:")) {
        auto result = dispatch_plugin(name, args);
        // The `replace` handler substitutes invalid UTF-8 instead of throwing while serialising.
        if (result) reply(true, result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        else reply(false, nlohmann::json(result.error()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        return;
    }
    // `reply` is copied, not moved, because it is still needed below when no handler takes the
    // call.
    app::CommandCall call{std::move(name), std::move(args), this, reply};
    if (!handler_ || !handler_(call))
        reply(false, nlohmann::json(app::command_not_found_text(call.name)).dump(-1, ' ', false,
                                                                                  nlohmann::json::error_handler_t::replace));
}

Result<nlohmann::json> ShellApp::dispatch_plugin(const std::string& name, const nlohmann::json& args) {
    auto parts = split_plugin_name(name);
    if (!parts) return fail(app::command_not_found_text(name));
    // A plugin answering nullopt does not know the command, so the next plugin with the same name
    // is tried. For example, "plugin:window|show_snap_overlay" passes the core window plugin and
    // reaches the caption-button one.
    for (auto& plugin : plugins_) {
        if (plugin.name != parts->first) continue;
        if (!app::is_operation_granted(config_, name)) return fail(not_allowed_text(name));
        // An exception must not leave the main queue: the call would go unanswered and the
        // calls queued behind it with it.
        try {
            if (auto result = plugin.handle(*this, parts->second, args)) return std::move(*result);
        } catch (const std::exception& error) {
            return fail(name + ": " + error.what());
        }
    }
    // Reached when no plugin has that name, or none of them answered.
    return fail(app::command_not_found_text(name));
}

void ShellApp::exit_process(int code) {
    // Threads still working (clean-up, watchers, pools) end with the process, as intended.
    ExitProcess(static_cast<UINT>(code));
}

void ShellApp::run() {
    if (setup_) {
        Status ready = setup_(*this);
        // The window is shown only if setup created one; any failure here ends the process with
        // code 1.
        if (ready && host_) ready = show_window();
        if (!ready) {
            win::write_stderr_line("Failed to setup app: " + ready.error());
            exit_process(1);
        }
    }
    // Without a "window gone" handle, the count is 1 and the second slot is ignored.
    HANDLE handles[2] = {wake_.get(), window_gone_.get()};
    DWORD count = window_gone_ ? 2 : 1;
    for (;;) {
        // MWMO_INPUTAVAILABLE also returns for messages already queued before the wait.
        // WAIT_OBJECT_0 + count means messages are waiting.
        DWORD r = MsgWaitForMultipleObjectsEx(count, handles, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (r == WAIT_OBJECT_0) {
            queue_.run_pending();
        } else if (count == 2 && r == WAIT_OBJECT_0 + 1) {
            exit_process(0);
        } else if (r == WAIT_OBJECT_0 + count) {
            MSG msg;
            // The whole message queue is drained; WM_QUIT ends the process with its wParam as the
            // exit code.
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT) exit_process(static_cast<int>(msg.wParam));
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        } else if (r == WAIT_FAILED) {
            exit_process(1);
        }
    }
}

}  // namespace tessaro::host
