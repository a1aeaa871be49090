#include "runtime/profile_paths.h"

#include "core/env.h"

namespace tessaro::runtime {

bool is_profile_id(std::string_view id) {
    if (id.empty()) return false;
    for (char c : id) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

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
        if (!part.empty()) out /= fs::from_utf8(part);
        if (cut == std::string_view::npos) break;
        relative.remove_prefix(cut + 1);
    }
    return out;
}

}  // namespace tessaro::runtime
