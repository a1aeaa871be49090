#pragma once
// The preview_icon command: an instance's icon, or one being edited, as a PNG data URL.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/fs.h"
#include "core/result.h"
#include "icon/colors.h"
#include "icon/instance_icon.h"

namespace tessaro::icon {

// 256 when absent, otherwise kept within 48..512.
std::uint32_t preview_size(std::optional<std::uint32_t> size);

Result<std::string> preview_icon_data_url(const fs::Path& wechat_exe, bool no_badge, std::string_view label,
                                          Rgb colour, std::uint32_t size);

// The blocking part: label from the label and name, badge off only for the mode "none" (absent
// counts as "text"), any colour text accepted (unreadable ones draw blue).
Result<std::string> preview_icon_blocking(std::string_view name, std::string_view label, std::string_view color,
                                          std::uint32_t size, const std::optional<std::string>& badge_mode,
                                          const fs::Path& wechat_exe);

// WeChat's program file, or "没有找到官方微信，画不了图标".
Result<fs::Path> find_wechat_for_icon(const WechatLocator& find_wechat);

// The whole command body: finds WeChat first ("没有找到官方微信，画不了图标" before anything else),
// then renders on the calling thread.
Result<std::string> preview_icon_body(const std::string& name, const std::string& label, const std::string& color,
                                      std::optional<std::uint32_t> size, std::optional<std::string> badge_mode,
                                      const WechatLocator& find_wechat);

}  // namespace tessaro::icon
