#pragma once
// windows.json in the data folder: the WeChat program file the user chose.
#include <optional>
#include <string>
#include <string_view>

#include "core/fs.h"
#include "core/result.h"

namespace tessaro::runtime {

struct Settings {
    std::optional<std::string> wechat_path;

    bool operator==(const Settings&) const = default;
};

// Nothing when the text is not a readable windows.json (strict reading rules); a missing or null
// "wechat_path" is a readable file without a path.
std::optional<Settings> parse_settings(std::string_view text);
// The exact bytes of windows.json: pretty, two-space indent, no final line feed.
std::string settings_text(const Settings& settings);

// The data folder joined with "windows.json"; nothing when the data folder is unavailable.
std::optional<fs::Path> settings_file_path();
// The saved path; nothing when there is none or the file cannot be read. Never an error.
std::optional<std::string> read_saved_wechat_path();

// The body of set_wechat_path: checks the chosen file and keeps it in windows.json.
Status save_wechat_path(const std::string& path);

}  // namespace tessaro::runtime
