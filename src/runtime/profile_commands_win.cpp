#include "runtime/profile_commands.h"
#include "win/child_process.h"
#include "win/utf.h"

namespace tessaro::runtime {

void run_system_command(const SystemCommand& command) {
    (void)win::run_quietly(win::widen(command.program), win::widen(command.command_line));
}

}  // namespace tessaro::runtime
