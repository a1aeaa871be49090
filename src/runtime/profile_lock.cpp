#include "runtime/profile_lock.h"

#include "store/instance_id.h"
#include "store/store.h"

namespace tessaro::runtime {

Result<ProfileLock> lock_instance_profile(std::string_view id, std::chrono::milliseconds wait) {
    // The id comes from the page or a shortcut's command line before the store has been asked: only
    // an id that could be a stored one becomes part of a file name.
    if (!store::is_plain_instance_id(id)) return ProfileLock();
    auto dir = store::app_data_dir();
    if (!dir) return ProfileLock();
    (void)fs::create_directories(*dir);  // its absence shows in the acquisition
    auto lock = fs::ProcessLock::acquire(*dir / fs::from_utf8(std::string(id) + ".profile.lock"), wait);
    if (!lock) return fail(describe(lock.error()));
    return ProfileLock(std::move(*lock));
}

}  // namespace tessaro::runtime
