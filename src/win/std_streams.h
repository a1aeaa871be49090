#pragma once
// Writing to the standard handles a parent gave this GUI program (there is no console).
#include <string_view>

namespace tessaro::win {

void write_stdout_line(std::string_view line);
void write_stderr_line(std::string_view line);

}  // namespace tessaro::win
