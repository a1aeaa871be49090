#pragma once
// Each instance's icon file, "icons\<id>-<stamp>.ico" in the data folder, where the stamp is the
// installation time in milliseconds since 1970. A redraw writes a new file and deletes the
// instance's older ones, so shortcuts and the taskbar see a new name whenever the icon changes.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "store/store.h"
#include "core/fs.h"
#include "core/result.h"
#include "icon/image.h"

namespace tessaro::icon {

// Finds WeChat's program file (WeChat discovery), or nothing.
using WechatLocator = std::function<std::optional<fs::Path>()>;

inline constexpr std::string_view kNoWechatForIcon = "没有找到官方微信，画不了图标";
// An id that breaks the id rule (only a hand-edited instances.json holds one) gets no icon file.
inline constexpr std::string_view kIdNotForFileName = "分身编号里有不能用在文件名里的字符，画不了图标";

// "<id>-<stamp>.ico"
std::string instance_icon_file_name(std::string_view id, std::uint64_t stamp_ms);
// The data folder's "icons".
Result<fs::Path> instance_icons_dir();

// Writes the instance's new icon file from the image and removes its older ones; the new path.
Result<fs::Path> install_instance_icon(std::string_view id, const Image& image);

// Deletes the instance's "<id>-*.ico" files (lower-case extension only) except keep. Silent:
// a missing folder or a file that cannot be deleted is passed over.
void remove_old_instance_icons(std::string_view id, const std::optional<fs::Path>& keep);

// Draws the instance's icon at 256 pixels from its stored colour, badge label and badge mode
// and installs it; the new file's path.
Result<fs::Path> refresh_instance_icon(const store::Instance& instance, const WechatLocator& find_wechat);

}  // namespace tessaro::icon
