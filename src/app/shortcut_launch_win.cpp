/*
 * Wires run_shortcut_launch to the real steps: open_instance, watching the opened instance inline
 * on this thread, warning boxes, and joining the notice threads before it returns.
 */
#include "app/open_instance.h"
#include "app/shortcut_launch.h"
#include "runtime/launch.h"
#include "win/message_box.h"

namespace tessaro::app {

void run_shortcut_launch_mode(const std::vector<std::string>& args, std::size_t switch_at) {
    static const ShortcutLaunchSteps steps{
        .open = [](std::string_view id) { return open_instance(id); },
        .after_opened = [](std::string_view id) { after_instance_opened(id, /*inline_watch=*/true); },
        .show_warning = win::show_warning_box,
        .join_notices = runtime::join_notice_threads,
    };
    run_shortcut_launch(args, switch_at, steps);
}

}  // namespace tessaro::app
