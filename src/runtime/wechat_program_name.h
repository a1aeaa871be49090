#pragma once
// WeChat's main program is known by its file name alone: "Weixin.exe" or "WeChat.exe".
#include <string_view>

namespace tessaro::runtime {

// The file names tried in a folder, in this order.
inline constexpr std::string_view kWeChatProgramNames[] = {"Weixin.exe", "WeChat.exe"};

// Exactly ten bytes and equal to one of the two names, ASCII letters compared without case.
bool is_wechat_program_name(std::string_view file_name);

// The text after the last backslash of a Win32 image path (the whole text when it has none).
std::string_view image_file_name(std::string_view image_path);

}  // namespace tessaro::runtime
