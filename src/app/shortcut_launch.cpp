#include "app/shortcut_launch.h"

#include "app/mode_choice.h"
#include "store/store.h"

namespace tessaro::app {
namespace {

// A failed open of an instance the store no longer has means the shortcut outlived it; an
// unreadable store keeps the open's own text, which says so.
std::string failure_message(std::string_view id, std::string error) {
    auto store = store::load_store();
    if (!store || store::find_instance(*store, id)) return error;
    return std::string(kShortcutOfDeletedInstance);
}

}  // namespace

void run_shortcut_launch(const std::vector<std::string>& args, std::size_t switch_at,
                         const ShortcutLaunchSteps& steps) {
    if (auto id = launch_id(args, switch_at)) {
        if (auto opened = steps.open(*id)) {
            steps.after_opened(*id);
        } else {
            steps.show_warning(failure_message(*id, std::move(opened.error())));
        }
    } else {
        steps.show_warning(kShortcutWithoutId);
    }
    steps.join_notices();
}

}  // namespace tessaro::app
