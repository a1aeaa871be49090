// The process entry's work: choose the mode, then run window mode or shortcut-launch mode.
#include <windows.h>

#include <process.h>
#include <shellapi.h>
#include <shobjidl.h>

#include "host/startup.h"

#include "app/app_config.h"
#include "app/invoke_handler.h"
#include "app/mode_choice.h"
#include "app/shortcut_launch.h"
#include "store/store.h"
#include "runtime/profile_cleanup.h"
#include "win/message_box.h"
#include "host/shell_app.h"
#include "host/shell_plugins.h"
#include "win/std_streams.h"
#include "core/detached_thread.h"
#include "core/utf16.h"

namespace tessaro::host {
namespace {

std::vector<std::string> command_line_arguments() {
    int count = 0;
    // argv[0] is the program itself. If splitting fails, argv is null and an empty list is
    // returned.
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 0; argv && i < count; ++i) args.push_back(narrow(argv[i]));
    if (argv) LocalFree(argv);
    return args;
}

void set_program_app_id() { SetCurrentProcessExplicitAppUserModelID(L"com.ostrell.velmora"); }

void start_deferred_profile_cleanup() {
    // Without a loaded store there are no instance ids, and no cleanup thread starts.
    auto store = store::load_store();
    if (!store) return;
    std::vector<std::string> ids;
    for (const auto& instance : store->instances) ids.push_back(instance.id);
    try {
        start_detached_thread([ids = std::move(ids)]() mutable { runtime::retry_cleanup_thread_main(std::move(ids)); });
    } catch (const std::system_error&) {
        win::write_stderr_line("failed to spawn thread");
        ExitProcess(1);
    }
}

// This is the setup hook: it needs a main-window entry in the configuration, creates the window,
// then releases the caption script.
Status setup_main_window(ShellApp& app) {
    const app::WindowConfig* entry = app::find_main_window(app.config());
    if (!entry) return fail(std::string(app::kConfigFileName) + "里缺少主窗口配置");
    if (auto created = app.create_window(*entry); !created) return created;
    return app.attach_caption_buttons();
}

// The configuration is built on a thread with an 8 MiB stack; a failure there ends the process with 101.
struct ConfigJob {
    app::AppConfig config;
};

unsigned __stdcall build_config_thread(void* param) {
    try {
        static_cast<ConfigJob*>(param)->config = app::build_app_context();
    } catch (const std::exception& e) {
        win::write_stderr_line(std::string("failed to build the application configuration: ") + e.what());
        ExitProcess(101);
    }
    return 0;
}

// 0x800000 bytes is 8 MiB, reserved for the thread's stack. The wait keeps `job`, which lives on
// this stack, valid until the thread finishes.
app::AppConfig build_config_on_big_stack() {
    ConfigJob job;
    auto thread = reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, 0x800000, build_config_thread, &job, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    if (!thread) {
        win::write_stderr_line("unable to create thread with 8MiB stack");
        ExitProcess(101);
    }
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return std::move(job.config);
}

[[noreturn]] void run_window_mode() {
    set_program_app_id();
    start_deferred_profile_cleanup();
    // COM is initialised as single-threaded on the thread that goes on to run the event loop and
    // the file dialogs.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);

    ShellBuilder builder;
    for (auto& plugin : core_plugins()) builder.plugin(std::move(plugin));
    // The caption-button plugin comes after the core plugins, so its "window" commands are tried
    // only after the core "window" plugin declines them.
    builder.plugin(url_opener_plugin())
        .plugin(dialog_plugin())
        .plugin(updater_plugin())
        .plugin(process_plugin())
        .plugin(caption_buttons_plugin());
    builder.setup(setup_main_window).invoke_handler([](app::CommandCall& call) { return app::invoke_handler(call); });

    app::AppConfig config = build_config_on_big_stack();
    auto app = builder.build(std::move(config));
    if (!app) {
        win::write_stderr_line("error while building the application: " + app.error());
        ExitProcess(1);
    }
    (*app)->run();
}

}  // namespace

void run() {
    auto args = command_line_arguments();
    if (auto at = app::find_launch_switch(args)) {
        app::run_shortcut_launch_mode(args, *at);
        return;
    }
    // `run_window_mode` never returns, so `args` would never be destroyed; clearing it frees its
    // strings first.
    args.clear();
    run_window_mode();
}

}  // namespace tessaro::host
