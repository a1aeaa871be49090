#include "runtime/profile_lock.h"

#include "store/store.h"

namespace tessaro::runtime {

Result<std::optional<fs::ProcessLock>> lock_instance_profile(std::string_view id, std::chrono::milliseconds wait) {
    auto dir = store::app_data_dir();
    if (!dir) return std::nullopt;
    (void)fs::create_directories(*dir);  // its absence shows in the acquisition
    auto lock = fs::ProcessLock::acquire(*dir / fs::from_utf8(std::string(id) + ".profile.lock"), wait);
    if (!lock) return fail(describe(lock.error()));
    return std::optional<fs::ProcessLock>(std::move(*lock));
}

}  // namespace tessaro::runtime
