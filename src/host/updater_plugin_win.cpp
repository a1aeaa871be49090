// The updater as the shell's plugin "updater", with the endpoint and key of the configuration.
#include <windows.h>

#include <thread>

#include "core/detached_thread.h"
#include "host/shell_plugins.h"
#include "host/update_install.h"
#include "host/updater.h"

namespace tessaro::host {
namespace {

fs::Path program_path() {
    std::wstring path(32768, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(n);
    return fs::Path(path);
}

// What an earlier install set aside goes now; its process may still be ending, or another
// window's install may be under way, so try a few times.
void remove_replaced_programs_soon(fs::Path program) {
    start_detached_thread([program = std::move(program)] {
        for (int wait_ms : {0, 500, 1000, 2000, 4000, 8000}) {
            std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
            if (remove_replaced_programs(program) == 0) return;
        }
    });
}

}  // namespace

ShellPlugin updater_plugin() {
    fs::Path program = program_path();
    remove_replaced_programs_soon(program);
    auto updater = std::make_shared<std::unique_ptr<Updater>>();
    return {"updater",
            [updater, program](ShellApp& app, std::string_view command,
                               const nlohmann::json& args) -> std::optional<Result<nlohmann::json>> {
                if (!*updater)
                    *updater = std::make_unique<Updater>(app.config().updater, app.config().version, program);
                Updater& u = **updater;
                if (command == "check") return Result<nlohmann::json>(u.check());
                if (command == "download_and_install") return u.download_and_install(args);
                if (command == "poll") return u.poll(args);
                if (command == "close") return Result<nlohmann::json>(u.close(args));
                return std::nullopt;
            }};
}

}  // namespace tessaro::host
