#pragma once
// The instance icon file: seven PNG frames (16, 24, 32, 48, 64, 128 and 256 pixels) behind a
// 118-byte ICO directory, frame data back to back in entry order.
#include <array>
#include <cstdint>
#include <string>

#include "core/fs.h"
#include "core/result.h"
#include "icon/image.h"

namespace tessaro::icon {

inline constexpr std::array<std::uint32_t, 7> kIconFrameSizes{16, 24, 32, 48, 64, 128, 256};
inline constexpr std::size_t kIconDirectorySize = 6 + 16 * kIconFrameSizes.size();  // 118

// The whole file's bytes. A frame that cannot be resized or encoded gives "生成图标失败：{}".
Result<std::string> encode_icon_file(const Image& image);
// Writes the file, truncating an existing one; nothing is written when a frame fails.
// The file cannot be created or written: "写图标文件失败：{}".
Status write_icon_file(const fs::Path& path, const Image& image);

}  // namespace tessaro::icon
