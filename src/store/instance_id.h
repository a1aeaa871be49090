#pragma once
// The id rule: only ASCII letters, digits, "-" and "_", at least one. Ids made by the program always
// follow it; a hand-edited instances.json may not, and such an id must never become part of a path.
#include <string_view>

namespace tessaro::store {

constexpr bool is_plain_instance_id(std::string_view id) {
    if (id.empty()) return false;
    for (char c : id) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace tessaro::store
