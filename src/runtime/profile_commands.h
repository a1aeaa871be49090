#pragma once
// The helper programs that profile preparation starts: cmd's mklink for junctions, attrib to hide a folder.
#include <functional>
#include <optional>
#include <string>

#include "core/fs.h"

namespace tessaro::runtime {

// A program (absolute path) and the exact command line it is started with, program token included.
struct SystemCommand {
    std::string program;
    std::string command_line;

    bool operator==(const SystemCommand&) const = default;
};

using RunCommand = std::function<void(const SystemCommand&)>;

// cmd /v:off /c mklink /J "<link>" "<target>". cmd reads its own command line, not by the usual argument
// rules, so both paths are always inside double quotes, where & | < > ^ ( ) are plain characters, and /v:off
// keeps ! plain. Nothing when a path holds what cmd would still act on inside quotes (a quote, % of a
// variable, a control character): that junction is not made rather than handing cmd a changed command.
std::optional<SystemCommand> junction_command(const std::string& cmd_program, const fs::Path& link,
                                              const fs::Path& target);

// attrib +h <folder>, quoted by the standard Windows argument rules.
SystemCommand hide_command(const std::string& attrib_program, const fs::Path& folder);

// Starts the command without a console window and waits for it; its outcome is not reported.
// Off Windows it does nothing.
void run_system_command(const SystemCommand& command);

}  // namespace tessaro::runtime
