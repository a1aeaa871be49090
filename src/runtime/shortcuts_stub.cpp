// Placeholder until desktop shortcuts land.
#include "runtime/shortcuts.h"

namespace tessaro::runtime {

// These four answer as if no shortcut exists: none is owned, no name is taken, creating always
// fails with its message, removing does nothing.
bool has_own_shortcut(std::string_view, std::string_view) { return false; }
bool shortcut_name_taken(std::string_view, std::string_view) { return false; }
Status create_instance_shortcut(std::string_view, std::string_view, const std::optional<fs::Path>&) {
    return fail("桌面快捷方式这个功能还没有接好，请等下一版");
}
void remove_instance_shortcut(std::string_view, std::string_view) {}

}  // namespace tessaro::runtime
