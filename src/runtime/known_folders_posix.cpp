#include "runtime/known_folders.h"

namespace tessaro::runtime {

// Known folders are a Windows notion; elsewhere there is nothing to link to.
std::optional<fs::Path> known_folder_path(const KnownFolder&) { return std::nullopt; }

}  // namespace tessaro::runtime
