#pragma once
// Builds a Windows command line that the standard argument parser splits back into the same
// arguments, so no argument can change what a started program is told.
#include <string>
#include <vector>

namespace tessaro {

std::string quote_windows_argument(const std::string& arg);
std::string join_windows_command_line(const std::vector<std::string>& args);

}  // namespace tessaro
