// The process entry's work: choose the mode, then run window mode or shortcut-launch mode.
#include <windows.h>

#include <process.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <thread>

#include "app/app_config.h"
#include "app/invoke_handler.h"
#include "app/mode_choice.h"
#include "app/startup.h"
#include "app/store.h"
#include "runtime/profile_cleanup.h"
#include "win/message_box.h"
#include "win/shell_app.h"
#include "win/shell_plugins.h"
#include "win/std_streams.h"
#include "win/utf.h"

namespace tessaro::app {
namespace {

// The shell's parser splits the process's own wide command line and win::narrow converts each
// argument. If the split fails, the list is empty. LocalFree releases the single block that
// CommandLineToArgvW allocates.
std::vector<std::string> command_line_arguments() {
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 0; argv && i < count; ++i) args.push_back(win::narrow(argv[i]));
    if (argv) LocalFree(argv);
    return args;
}

// Sets an explicit AppUserModelID for the process so the shell groups its windows under that
// identifier.
void set_program_app_id() { SetCurrentProcessExplicitAppUserModelID(L"com.ostrell.velmora"); }

// Hands a snapshot of the stored instance ids to the cleanup thread. If the store cannot be
// loaded, no cleanup starts. A failed spawn ends the process with 1.
void start_deferred_profile_cleanup() {
    auto store = load_store();
    if (!store) return;
    std::vector<std::string> ids;
    for (const auto& instance : store->instances) ids.push_back(instance.id);
    try {
        std::thread(runtime::retry_cleanup_thread_main, std::move(ids)).detach();
    } catch (const std::system_error&) {
        win::write_stderr_line("failed to spawn thread");
        ExitProcess(1);
    }
}

// Fails with text naming kConfigFileName when there is no main-window entry. Caption buttons are
// attached only after the window exists.
Status setup_main_window(win::ShellApp& app) {
    const WindowConfig* entry = find_main_window(app.config());
    if (!entry) return fail(std::string(kConfigFileName) + "里缺少主窗口配置");
    if (auto created = app.create_window(*entry); !created) return created;
    app.attach_caption_buttons();
    return {};
}

// The configuration is built on a thread with an 8 MiB stack; a failure there ends the process with 101.
struct ConfigJob {
    AppConfig config;
};

// ExitProcess here ends the whole process, not only this thread, so the waiting caller never sees
// a half-built config.
unsigned __stdcall build_config_thread(void* param) {
    try {
        static_cast<ConfigJob*>(param)->config = build_app_context();
    } catch (const std::exception& e) {
        win::write_stderr_line(std::string("failed to build the application configuration: ") + e.what());
        ExitProcess(101);
    }
    return 0;
}

// Waits for the thread to finish before moving job.config out, so the thread's writes to this
// stack object are complete. The reservation flag makes the size a reserve, not a commit.
AppConfig build_config_on_big_stack() {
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

// The app id and cleanup start before COM is initialised. The configuration is built only after
// every plugin and handler is registered. The function never returns.
[[noreturn]] void run_window_mode() {
    set_program_app_id();
    start_deferred_profile_cleanup();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);

    win::ShellBuilder builder;
    for (auto& plugin : win::core_plugins()) builder.plugin(std::move(plugin));
    builder.plugin(win::url_opener_plugin())
        .plugin(win::dialog_plugin())
        .plugin(win::updater_plugin())
        .plugin(win::process_plugin())
        .plugin(win::caption_buttons_plugin());
    builder.setup(setup_main_window).invoke_handler([](CommandCall& call) { return invoke_handler(call); });

    AppConfig config = build_config_on_big_stack();
    auto app = builder.build(std::move(config));
    if (!app) {
        win::write_stderr_line("error while building the application: " + app.error());
        ExitProcess(1);
    }
    (*app)->run();
}

// Shows one warning box either way: the missing-id text when no id follows the switch, otherwise a
// second fixed text.
void run_shortcut_launch_mode(const std::vector<std::string>& args, std::size_t switch_at) {
    if (!launch_id(args, switch_at)) {
        win::show_warning_box("快捷方式缺少分身编号，请在Tessaro里重新创建快捷方式");
        return;
    }
    win::show_warning_box("这个版本还不能从快捷方式打开分身，请在Tessaro里打开");
}

}  // namespace

void run() {
    auto args = command_line_arguments();
    if (auto at = find_launch_switch(args)) {
        run_shortcut_launch_mode(args, *at);
        return;
    }
    // Window mode reads no arguments, so the list is freed before a call that never returns.
    args.clear();
    run_window_mode();
}

}  // namespace tessaro::app
