#include "app/now_text.h"

namespace tessaro::app {

// There is no PowerShell outside Windows: the text of a PowerShell that cannot be started.
std::string now_text() { return "未知时间"; }
std::string now_text_using(const std::string&) { return "未知时间"; }

}  // namespace tessaro::app
