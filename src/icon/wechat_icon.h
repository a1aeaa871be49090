#pragma once
// WeChat's own icon picture, taken from its program file's first icon group.
#include <cstdint>
#include <span>

#include "core/fs.h"
#include "core/result.h"
#include "icon/icon_resources.h"

namespace tessaro::icon {

// Writes WeChat's chosen icon picture to output as an RGBA PNG. Windows only: elsewhere a
// program file cannot be loaded as a data file and this fails with "读不到微信程序里的图标".
Status extract_wechat_icon(const fs::Path& wechat_exe, const fs::Path& output);

// The steps after the resource is found: decode it (PNG, else a bitmap wrapped as a one-image
// ICO), create output's folder and save the picture as PNG.
Status save_icon_picture(const GroupIconEntry& entry, std::span<const std::uint8_t> resource, const fs::Path& output);

}  // namespace tessaro::icon
