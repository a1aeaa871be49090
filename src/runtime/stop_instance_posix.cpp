#include "runtime/stop_instance.h"

namespace tessaro::runtime {

// No WeChat for Windows runs here, so there is nothing to end.
void run_taskkill(std::uint32_t, bool) {}

std::shared_ptr<void> hold_process(std::uint32_t) { return nullptr; }

}  // namespace tessaro::runtime
