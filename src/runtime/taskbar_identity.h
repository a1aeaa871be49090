#pragma once
// An instance's taskbar identity: its icon file and AppUserModelID.
#include <optional>
#include <string>
#include <string_view>

#include "core/fs.h"

namespace tessaro::runtime {

// The instance's icon file icons\{id}-{stamp}.ico in the data folder, if there is one.
std::optional<fs::Path> find_instance_icon(std::string_view id);

// "Ostrell.Tessaro.{id}", or "Ostrell.Tessaro.{id}.{stamp}" with an icon file.
std::string instance_app_id(std::string_view id);

}  // namespace tessaro::runtime
