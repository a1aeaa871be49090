/*
 * Builds the command lines for cmd's mklink junction and for attrib +h, each paired with the
 * program's absolute path.
 */
#include "runtime/profile_commands.h"

#include "core/command_line.h"

namespace tessaro::runtime {
namespace {

std::optional<std::string> quoted_for_cmd(const std::string& path) {
    for (unsigned char c : path) {
        // Refuses any path with a byte below 0x20, a double quote or a percent sign, since cmd
        // still acts on these inside quotes: C:\a%b gives nothing.
        if (c < 0x20 || c == '"' || c == '%') return std::nullopt;
    }
    return "\"" + path + "\"";
}

}  // namespace

std::optional<SystemCommand> junction_command(const std::string& cmd_program, const fs::Path& link,
                                              const fs::Path& target) {
    auto quoted_link = quoted_for_cmd(fs::to_utf8(link));
    auto quoted_target = quoted_for_cmd(fs::to_utf8(target));
    if (!quoted_link || !quoted_target) return std::nullopt;
    return SystemCommand{cmd_program, quote_windows_argument(cmd_program) + " /v:off /c mklink /J " + *quoted_link + " " +
                                          *quoted_target};
}

SystemCommand hide_command(const std::string& attrib_program, const fs::Path& folder) {
    // Here the standard argument quoting is enough, unlike for mklink, because cmd does not read
    // this command line.
    return SystemCommand{attrib_program, join_windows_command_line({attrib_program, "+h", fs::to_utf8(folder)})};
}

}  // namespace tessaro::runtime
