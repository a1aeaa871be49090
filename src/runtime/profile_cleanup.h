#pragma once
// Profile folders whose deletion failed are retried at the next window-mode start.
#include <string>
#include <vector>

namespace tessaro::runtime {

// Retries the queued deletions, never touching the folders of the given (existing) instances.
void retry_pending_profile_deletions(const std::vector<std::string>& existing_ids);

}  // namespace tessaro::runtime
