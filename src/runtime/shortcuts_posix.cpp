// No Windows shell here: no registry desktop value and no shortcut writer.
#include "runtime/shortcuts.h"

namespace tessaro::runtime {

std::optional<std::string> registry_desktop_value() { return std::nullopt; }

Status write_shell_link(const ShellLinkSpec&) { return fail("创建快捷方式失败（系统接口返回 0x80004001）"); }

void notify_shell_change(std::uint32_t, const fs::Path&) {}

}  // namespace tessaro::runtime
