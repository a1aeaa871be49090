#pragma once
// One lock per instance across processes, held while its profile folder is prepared for a launch and
// while it is deleted: a shortcut launch of an instance that is being deleted would otherwise make
// links in the folder the removal is walking through.
#include <chrono>
#include <optional>
#include <string_view>

#include "core/process_lock.h"
#include "core/result.h"

namespace tessaro::runtime {

// Longer than a user deletion's tries (30, half a second apart) with the work between them.
inline constexpr std::chrono::milliseconds kProfileLockWait{60'000};

// Waits for the lock of the instance's profile (<data folder>\<id>.profile.lock). Nothing to hold when
// there is no data folder: without it there is no store, so no launch to keep apart from. The error is
// the reason as the user may read it.
Result<std::optional<fs::ProcessLock>> lock_instance_profile(std::string_view id, std::chrono::milliseconds wait = kProfileLockWait);

}  // namespace tessaro::runtime
