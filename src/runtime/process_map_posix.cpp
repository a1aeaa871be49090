#include "runtime/process_map.h"

namespace tessaro::runtime {

// WeChat for Windows never runs here.
bool is_wechat_process_alive(std::uint32_t) { return false; }

}  // namespace tessaro::runtime
