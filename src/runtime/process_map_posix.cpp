#include "runtime/process_map.h"

namespace tessaro::runtime {

// No other process of this program shares the file here: the in-process lock is the whole guard.
struct PidMapGuard::AcrossProcesses {};

PidMapGuard::PidMapGuard() : in_process_(pid_map_lock()) {}
PidMapGuard::~PidMapGuard() = default;

// WeChat for Windows never runs here.
bool is_wechat_process_alive(std::uint32_t) { return false; }

}  // namespace tessaro::runtime
