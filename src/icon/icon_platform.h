#pragma once
// What the icon code needs from the system: file times, the user's temporary folder, the
// fonts folder, the process id and the standard-error line.
#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "core/fs.h"
#include "core/sys_error.h"

namespace tessaro::icon {

// The last-write time, following links. On Windows a FILETIME (100 ns ticks since 1601) as a
// signed value; elsewhere nanoseconds since 1970. Only compared with other values of this call.
std::expected<std::int64_t, SysError> file_write_time(const fs::Path& path);

// 1970-01-01 00:00:00 UTC in the units of file_write_time.
#ifdef _WIN32
inline constexpr std::int64_t kUnixEpochFileTime = 116'444'736'000'000'000;
#else
inline constexpr std::int64_t kUnixEpochFileTime = 0;
#endif

// The badge font candidates, in the order they are tried: msyhbd.ttc, msyh.ttc and simhei.ttf
// in the Windows fonts folder. Builds for other systems (tests) use the distribution's CJK font.
std::vector<fs::Path> default_badge_fonts();

std::uint32_t current_process_id();

// One line (a line break is added) to the standard error the parent gave this process.
void write_error_line(std::string_view line);

}  // namespace tessaro::icon
