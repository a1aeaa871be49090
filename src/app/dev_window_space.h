#pragma once
// The development build's pinned desktop, read from the optional dev_window_space.json. This
// program only reads the file; on Windows nothing can be chosen, so options stay empty.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/fs.h"

namespace tessaro::app {

struct DevWindowSpaceOption {
    std::string space_uuid;
    std::string display_id;
    std::uint64_t screen_number = 0;
    std::optional<std::string> screen_name;
    bool is_primary_screen = false;
    std::uint64_t desktop_number = 0;
    bool window_here = false;
};

struct DevWindowSpaceState {
    bool supported = false;
    std::optional<std::string> selected;
    std::vector<DevWindowSpaceOption> options;
};

// dev_window_space.json beside instances.json; nothing when the data folder is unknown.
std::optional<fs::Path> dev_window_space_path();
// Never fails: every problem with the file reads as "nothing selected".
DevWindowSpaceState load_dev_window_space();
// The selected desktop from the file's text, by the same rules.
std::optional<std::string> selected_space_from_text(std::string_view text);

// Compact reply forms, snake_case keys in record order, null for an absent value.
nlohmann::ordered_json to_json(const DevWindowSpaceOption& option);
nlohmann::ordered_json to_json(const DevWindowSpaceState& state);

}  // namespace tessaro::app
