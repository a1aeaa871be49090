#pragma once
// Fixed answers of the commands that only other editions implement.
#include <string_view>

namespace tessaro::app {

inline constexpr std::string_view kWindowsNotYet = "Windows 版这一步还在开发中，下一版就能用";
inline constexpr std::string_view kIdentifyDevOnly = "只有开发版能识别屏幕";
inline constexpr std::string_view kWindowSpaceDevOnly = "只有开发版能设置固定桌面";

}  // namespace tessaro::app
