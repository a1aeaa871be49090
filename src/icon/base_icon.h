#pragma once
// WeChat's picture kept as a PNG in the user's temporary folder (velmora-icon\base-cache.png),
// re-extracted only when the program file is newer than the cached picture. Extractions never
// share a work folder: each is named by the process id and a process-wide counter.
#include <cstdint>
#include <functional>

#include "core/fs.h"
#include "core/result.h"

namespace tessaro::icon {

inline constexpr const char* kBaseCacheFolder = "velmora-icon";
inline constexpr const char* kBaseCacheFile = "base-cache.png";

// Writes the picture of a program file to an output PNG (extract_wechat_icon in the program).
using IconExtractor = std::function<Status(const fs::Path& wechat_exe, const fs::Path& output)>;

// The temporary folder's velmora-icon.
fs::Path base_icon_cache_folder();

// The counter's current value, incremented atomically.
std::uint32_t take_base_icon_counter();

// The cache file's path, fresh for this program file.
Result<fs::Path> prepare_base_icon(const fs::Path& wechat_exe);
Result<fs::Path> prepare_base_icon_in(const fs::Path& cache_folder, const fs::Path& wechat_exe,
                                      const IconExtractor& extract);

}  // namespace tessaro::icon
