#pragma once
// Starting the system's helper programs by absolute path, without a console window.
#include <expected>
#include <string>
#include <vector>

#include "core/sys_error.h"

namespace tessaro::win {

struct Finished {
    unsigned long exit_code = 0;
    std::string output;  // standard output as bytes
};

// Runs program (an absolute path) with args, standard input empty, standard output and error
// captured, and waits for it to end.
std::expected<Finished, SysError> run_captured(const std::string& program, const std::vector<std::string>& args);

// The system folder (…\System32) joined with relative, e.g. "WindowsPowerShell\\v1.0\\powershell.exe".
std::string system_program(const std::string& relative);

}  // namespace tessaro::win
