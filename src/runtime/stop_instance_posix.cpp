#include "runtime/stop_instance.h"

namespace tessaro::runtime {

// No WeChat for Windows runs here, so there is nothing to end.
void run_taskkill(std::uint32_t, bool) {}

}  // namespace tessaro::runtime
