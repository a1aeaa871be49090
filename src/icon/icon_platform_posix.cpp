/*
 * POSIX versions of the platform calls, used in builds for systems other than Windows.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "icon/icon_platform.h"

namespace tessaro::icon {

std::expected<std::int64_t, SysError> file_write_time(const fs::Path& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(SysError{errno});
    // stat follows links; the seconds and nanoseconds are combined into nanoseconds since 1970.
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

std::vector<fs::Path> default_badge_fonts() { return {fs::Path("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc")}; }

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

void write_error_line(std::string_view line) {
    std::string text(line);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
    // Flushed so the line appears at once instead of waiting in the buffer.
    std::fflush(stderr);
}

}  // namespace tessaro::icon
