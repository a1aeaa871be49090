#include "runtime/wechat_discovery.h"

namespace tessaro::runtime {

// There is no registry outside Windows.
std::vector<fs::Path> registry_install_folders() { return {}; }

}  // namespace tessaro::runtime
