#pragma once
// One lock per instance across processes, the first lock of every path that starts, stops or deletes
// the instance's WeChat or works in its profile folder. Held by a launch from its look at the store and
// the process map until its WeChat is recorded and has shown its window, by a stop from its look at the
// map until the entry is gone, and by a deletion from start to end: so however many opens cross (the
// window, desktop shortcuts, a second window), one WeChat runs per instance, the one recorded, and a
// stop or a deletion never misses a launch in flight.
//
// Lock order on every path: this lock, then windows_pids.json.lock, then instances.json.lock, then
// pending_profile_cleanup.lock. A path takes none of them twice (a second acquisition in the same
// process waits like another process would).
#include <chrono>
#include <optional>
#include <string_view>

#include "core/process_lock.h"
#include "core/result.h"

namespace tessaro::runtime {

// The held lock of one instance's profile. Empty when there is nothing to hold it in: no data folder
// (so no store and nothing to launch), or an id that can name no file.
using ProfileLock = std::optional<fs::ProcessLock>;

// Longer than a user deletion's tries (30, half a second apart) with the stop and the work between them.
inline constexpr std::chrono::milliseconds kProfileLockWait{60'000};

// Waits for the lock of the instance's profile (<data folder>\<id>.profile.lock). The error is the
// reason as the user may read it.
Result<ProfileLock> lock_instance_profile(std::string_view id, std::chrono::milliseconds wait = kProfileLockWait);

}  // namespace tessaro::runtime
