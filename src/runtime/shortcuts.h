#pragma once
// Desktop shortcuts "<name>.lnk" that start one instance with `--launch <id>`.
#include <optional>
#include <string_view>

#include "core/fs.h"
#include "core/result.h"

namespace tessaro::runtime {

// The desktop file there carries this instance's marker.
bool has_own_shortcut(std::string_view id, std::string_view name);
// Something exists at the name's shortcut path and it is not this instance's.
bool shortcut_name_taken(std::string_view id, std::string_view name);
// Writes or rewrites the instance's own shortcut; never overwrites a foreign file.
Status create_instance_shortcut(std::string_view id, std::string_view name, const std::optional<fs::Path>& icon);
// Deletes the instance's own shortcut, if there is one.
void remove_instance_shortcut(std::string_view id, std::string_view name);

}  // namespace tessaro::runtime
