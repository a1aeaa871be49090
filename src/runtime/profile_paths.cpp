/*
 * Maps an instance id to its profile folder under USERPROFILE, refusing any id outside the
 * plain-id rule, and joins backslash-written relative paths onto a base one part at a time.
 */
#include "runtime/profile_paths.h"

#include "core/env.h"
#include "store/instance_id.h"

namespace tessaro::runtime {

bool is_profile_id(std::string_view id) { return store::is_plain_instance_id(id); }

std::optional<fs::Path> profiles_root() {
    auto home = env_var("USERPROFILE");
    if (!home || home->empty()) return std::nullopt;
    return fs::from_utf8(*home) / ".tessaro";
}

std::optional<fs::Path> instance_profile_dir(std::string_view id) {
    if (!is_profile_id(id)) return std::nullopt;
    auto root = profiles_root();
    if (!root) return std::nullopt;
    return *root / "profiles" / fs::from_utf8(id);
}

fs::Path join_relative(const fs::Path& base, std::string_view relative) {
    fs::Path out = base;
    while (!relative.empty()) {
        auto cut = relative.find('\\');
        std::string_view part = relative.substr(0, cut);
        // Empty parts are skipped, so "AppData\\Roaming\" with a doubled and a trailing backslash
        // still gives base / AppData / Roaming with no empty component.
        if (!part.empty()) out /= fs::from_utf8(part);
        if (cut == std::string_view::npos) break;
        relative.remove_prefix(cut + 1);
    }
    return out;
}

}  // namespace tessaro::runtime
