#pragma once
// WeChat's picture kept as a PNG in the user's temporary folder (velmora-icon\base-cache.png),
// re-extracted only when the program file is newer than the cached picture. Extractions never
// share a work folder: each is named by the process id and a process-wide counter.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>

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

// What moving a fresh picture onto the cache file works with (replaceable in tests): the
// in-process turn, the rename, the pause before another try.
struct CacheMoveTools {
    std::mutex* turn;
    std::function<std::expected<void, SysError>(const fs::Path& from, const fs::Path& to)> rename;
    std::function<void(std::chrono::milliseconds)> sleep;
};
CacheMoveTools system_cache_move_tools();

// Moves the extracted picture onto the cache file, up to five tries; a try that finds the cache
// already fresh (another process won the race) ends in success.
std::expected<void, SysError> move_onto_cache(const fs::Path& extracted, const fs::Path& cache_file,
                                              std::int64_t program_time, const CacheMoveTools& tools);

// The cache file's path, fresh for this program file.
Result<fs::Path> prepare_base_icon(const fs::Path& wechat_exe);
Result<fs::Path> prepare_base_icon_in(const fs::Path& cache_folder, const fs::Path& wechat_exe,
                                      const IconExtractor& extract);

}  // namespace tessaro::icon
