#include "runtime/stop_instance.h"

#include <thread>

#include "store/store.h"
#include "runtime/process_map.h"
#include "runtime/profile_lock.h"

namespace tessaro::runtime {
namespace {

constexpr std::string_view kStillRunning = "这个分身的微信没能退出，请在任务栏右下角的微信图标上手动退出";

// True when the process is gone (or no longer WeChat) after the polite request.
bool ends_politely(std::uint32_t pid, const StopSteps& steps) {
    steps.taskkill(pid, /*forced=*/false);
    for (int check = 0; check < kPoliteChecks; ++check) {
        if (!steps.is_alive(pid)) return true;
        steps.sleep(kPoliteCheckInterval);
    }
    return !steps.is_alive(pid);
}

}  // namespace

StopSteps system_stop_steps() {
    return StopSteps{
        .is_alive = is_wechat_process_alive,
        .taskkill = run_taskkill,
        .sleep = [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); },
        .hold = hold_process,
    };
}

Status stop_instance_process(const std::string& id, const StopSteps& steps) {
    // A map that cannot be read says nothing about whether WeChat runs: answering success would let
    // a delete remove the profile of a WeChat that still writes into it.
    auto recorded = recorded_pid(id);
    if (!recorded) return fail_with(kPidMapUnreadable, describe(recorded.error()));
    const auto& pid = *recorded;
    if (!pid) return {};
    auto held = steps.hold ? steps.hold(*pid) : nullptr;  // before the first look, to the last taskkill
    if (steps.is_alive(*pid) && !ends_politely(*pid, steps)) {
        steps.taskkill(*pid, /*forced=*/true);
        steps.sleep(kAfterForcedKill);
        // Kept in the map, so the instance still shows as running and the user can try again.
        if (steps.is_alive(*pid)) return fail(std::string(kStillRunning));
    }
    // The removal re-reads the file: entries written meanwhile by others survive it. When it cannot
    // be made the entry stays behind, naming a process that has ended, which reads as not running.
    (void)forget_instance_pid(id, *pid);
    return {};
}

Status stop_instance_process(const std::string& id) { return stop_instance_process(id, system_stop_steps()); }

Status stop_instance(const std::string& id) {
    auto held = lock_instance_profile(id);
    if (!held) return fail_with(store::kLockFailed, held.error());
    {
        auto store = store::load_store();
        if (!store) return fail(std::move(store.error()));
        auto instance = store::find_instance(*store, id);
        if (!instance) return fail(std::move(instance.error()));
    }
    return stop_instance_process(id);
}

}  // namespace tessaro::runtime
