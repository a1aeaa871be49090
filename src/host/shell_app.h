#pragma once
// The application shell: plugins, the setup hook, the page host and the main thread's event loop.
#include <windows.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/app_config.h"
#include "app/command_call.h"
#include "core/result.h"
#include "host/main_queue.h"
#include "host/page_host.h"
#include "host/browser_window.h"
#include "core/win_handle.h"

namespace tessaro::host {

class ShellApp;

// A shell plugin: answers "plugin:<name>|<command>" calls on the main thread.
struct ShellPlugin {
    std::string name;
    std::function<std::optional<Result<nlohmann::json>>(ShellApp& app, std::string_view command,
                                                        const nlohmann::json& args)>
        handle;  // nothing when the plugin has no such command
};

using SetupHook = std::function<Status(ShellApp& app)>;
using CommandHandler = std::function<bool(app::CommandCall& call)>;

class ShellBuilder {
public:
    ShellBuilder& plugin(ShellPlugin plugin);
    ShellBuilder& setup(SetupHook hook);
    ShellBuilder& invoke_handler(CommandHandler handler);
    // Fails with the shell's text when the application cannot be built.
    Result<std::unique_ptr<ShellApp>> build(app::AppConfig config);

private:
    std::vector<ShellPlugin> plugins_;
    SetupHook setup_;
    CommandHandler handler_;
};

class ShellApp : public app::AppHandle {
public:
    ~ShellApp() override;
    std::string version() const override { return config_.version; }
    const app::AppConfig& config() const { return config_; }

    // Runs the event loop; calls the setup hook once when ready. Does not return: the process
    // ends with the loop.
    [[noreturn]] void run();

    // Creates the one web-view window from a configuration entry: its page, title and sizes.
    // The window shows its page once the setup hook has returned.
    Status create_window(const app::WindowConfig& entry);
    // From now on the caption-button script fills the page's caption area on every load.
    Status attach_caption_buttons();
    BrowserWindow* window() { return browser_ ? &*browser_ : nullptr; }
    const std::string& window_title() const { return window_title_; }
    // Before the program starts its successor: the window closes as the user would close it,
    // and its browser profile is let go, so the successor's window opens on the same one.
    void close_window_for_restart();

private:
    friend class ShellBuilder;
    ShellApp(app::AppConfig config, std::vector<ShellPlugin> plugins, SetupHook setup, CommandHandler handler);
    void dispatch(std::string name, nlohmann::json args, host::BridgeReply reply);
    Result<nlohmann::json> dispatch_plugin(const std::string& name, const nlohmann::json& args);
    Status show_window();  // once the setup hook has created the window
    [[noreturn]] void exit_process(int code);

    app::AppConfig config_;
    std::vector<ShellPlugin> plugins_;
    SetupHook setup_;
    CommandHandler handler_;
    Handle wake_;
    Handle window_gone_;  // the browser's process, or the end of standard input without a browser
    host::MainQueue queue_;
    std::unique_ptr<host::PageHost> host_;
    Handle browser_profile_claim_;
    std::optional<BrowserWindow> browser_;
    AppWindowSettings window_settings_;
    std::string window_title_;
};

}  // namespace tessaro::host
