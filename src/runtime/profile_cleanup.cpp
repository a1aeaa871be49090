#include "runtime/profile_cleanup.h"

namespace tessaro::runtime {

// Nothing is queued yet: profile deletion arrives with the WeChat runtime.
void retry_pending_profile_deletions(const std::vector<std::string>&) {}

}  // namespace tessaro::runtime
