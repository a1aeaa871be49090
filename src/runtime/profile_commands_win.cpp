/*
 * Runs a command without a console window through win::run_quietly, with both texts widened to
 * UTF-16, and ignores the result.
 */
#include "runtime/profile_commands.h"
#include "win/child_process.h"
#include "core/utf16.h"

namespace tessaro::runtime {

void run_system_command(const SystemCommand& command) {
    (void)win::run_quietly(widen(command.program), widen(command.command_line));
}

}  // namespace tessaro::runtime
