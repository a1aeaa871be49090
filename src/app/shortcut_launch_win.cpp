#include "app/shortcut_launch.h"

#include "app/mode_choice.h"
#include "win/message_box.h"

namespace tessaro::app {

void run_shortcut_launch_mode(const std::vector<std::string>& args, std::size_t switch_at) {
    if (!launch_id(args, switch_at)) {
        win::show_warning_box("快捷方式缺少分身编号，请在Tessaro里重新创建快捷方式");
        return;
    }
    win::show_warning_box("这个版本还不能从快捷方式打开分身，请在Tessaro里打开");
}

}  // namespace tessaro::app
