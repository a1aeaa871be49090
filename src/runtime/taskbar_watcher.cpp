/*
 * Runs at most one taskbar watcher per instance id in this process and drives its passes.
 * spawn_taskbar_watcher records the id in a shared list before starting a detached thread, which
 * removes it once the watcher returns. watch_instance repeats: read the instance's pid, stop when
 * it is gone or dead, apply the identity, then pause.
 */
#include "runtime/taskbar_watcher.h"

#include <algorithm>
#include <mutex>
#include <thread>

#include "core/detached_thread.h"
#include "runtime/process_map.h"

namespace tessaro::runtime {
namespace {

constexpr std::chrono::seconds kFastPhase{30};
constexpr std::chrono::milliseconds kFastPause{300};
constexpr std::chrono::milliseconds kSlowPause{1500};

struct Watched {
    std::mutex lock;
    std::vector<std::string> ids;
};

// A function-local static built on first use; every read and write of ids holds its mutex.
Watched& watched() {
    static Watched list;
    return list;
}

}  // namespace

std::string taskbar_watcher_mutex_name(const std::string& id) { return "Local\\TessaroTaskbar-" + id; }

std::chrono::milliseconds watcher_pause(std::chrono::steady_clock::duration elapsed) {
    // Elapsed time is cut to whole seconds first: 29.9 s gives 29 s, still under 30, so 300 ms;
    // 30.0 s gives 1500 ms.
    return std::chrono::duration_cast<std::chrono::seconds>(elapsed) < kFastPhase ? kFastPause : kSlowPause;
}

WatchSteps system_watch_steps() {
    return WatchSteps{
        .is_alive = is_wechat_process_alive,
        .sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
        .now = [] { return std::chrono::steady_clock::now(); },
        .windows = system_taskbar_window_ops(),
    };
}

void watch_instance(const std::string& id, const std::string& name, const WatchSteps& steps) {
    auto started = steps.now();
    // Kept across passes, so its record of handled windows lets later passes skip them.
    TaskbarIdentity identity = new_taskbar_identity(id, name);
    for (;;) {
        auto pid = instance_pid(id);  // the lock is released before the process is examined
        if (!pid || !steps.is_alive(*pid)) return;
        apply_taskbar_identity(identity, *pid, steps.windows);
        // The pause is measured from this watcher's start, not from the instance's.
        steps.sleep(watcher_pause(steps.now() - started));
    }
}

std::vector<std::string> watched_instances() {
    std::lock_guard guard(watched().lock);
    return watched().ids;
}

void taskbar_watcher_thread_main(std::string id, std::string name) {
    run_taskbar_watcher(id, name);
    std::lock_guard guard(watched().lock);
    // Removed only after the watcher returned, so a spawn during the run finds the id and does
    // nothing.
    std::erase(watched().ids, id);
}

void spawn_taskbar_watcher(std::string id, std::string name) {
    {
        std::lock_guard guard(watched().lock);
        // Checked and recorded under one lock, so two spawns racing for the same id start a single
        // thread.
        if (std::ranges::find(watched().ids, id) != watched().ids.end()) return;
        watched().ids.push_back(id);
    }
    try {
        start_detached_thread([id, name = std::move(name)]() mutable { taskbar_watcher_thread_main(id, std::move(name)); });
    } catch (const std::system_error&) {
        // No thread: nobody watches, so a later listing may try again.
        std::lock_guard guard(watched().lock);
        std::erase(watched().ids, id);
    }
}

}  // namespace tessaro::runtime
