#pragma once
#include <span>

#include "app/command_call.h"
#include "app/command_table.h"

namespace tessaro::app {

// Runs on the thread that delivers page calls (the main thread). True when the name is one
// of the commands; the call is then answered through its reply channel, now or later.
bool invoke_handler(CommandCall& call);

// The same dispatch over any table (tests give their own bodies).
bool dispatch_command(std::span<const CommandSpec> table, CommandCall& call);

// The shell's text for a name that is no command.
std::string command_not_found_text(std::string_view name);

}  // namespace tessaro::app
