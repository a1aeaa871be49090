#pragma once
// The shell's updater: checks the update endpoint, downloads a newer package beside the program,
// verifies its minisign signature against the configured key and puts it in place of the
// running program. Check and download run on their own threads; the page follows each as a
// job whose events and end it polls.
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/app_config.h"
#include "core/fs.h"
#include "core/result.h"
#include "host/update_install.h"

namespace tessaro::host {

struct UpdaterLimits {
    // A package may be at most this many bytes: the server is not trusted before the signature
    // has been checked, and the download goes to the program's own disk.
    std::uint64_t package_limit = 256ull << 20;
    // The whole download, however slowly the server sends; past it the install fails with the
    // network's time-out text (the page's modal dialog waits on the install).
    std::chrono::milliseconds download_deadline = std::chrono::minutes(15);
};

class Updater {
public:
    Updater(app::UpdaterConfig config, std::string current_version, fs::Path program,
            UpdaterLimits limits = {}, InstallDisk disk = system_install_disk());
    ~Updater();
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    // Each starts a job and answers {"job": id} at once.
    nlohmann::json check();
    Result<nlohmann::json> download_and_install(const nlohmann::json& args);  // {"rid"}
    // {"events": [...], "done": false} while the job runs; once it has ended
    // {"events": [...], "done": true, "ok": true, "value": …} or {…, "ok": false, "error": "…"}.
    Result<nlohmann::json> poll(const nlohmann::json& args);  // {"job"}
    // Lets go of an update the page no longer holds.
    nlohmann::json close(const nlohmann::json& args);  // {"rid"}

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace tessaro::host
