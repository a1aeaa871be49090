#pragma once
// Starting the system's helper programs by absolute path, without a console window.
#include <expected>
#include <string>
#include <vector>

#include "core/sys_error.h"

namespace tessaro::win {

struct Finished {
    unsigned long exit_code = 0;
    std::string output;        // standard output as bytes (with standard error when merged)
    std::string error_output;  // standard error as bytes, when kept apart
};

// Where the program's standard error goes: into `output`, as a console would show both, or
// apart into `error_output` for callers that read a value from the output.
enum class ErrorStream { into_output, apart };

// Runs program (an absolute path) with args, standard input empty, standard output and error
// captured, and waits for it to end.
std::expected<Finished, SysError> run_captured(const std::string& program, const std::vector<std::string>& args,
                                               ErrorStream errors = ErrorStream::into_output);

// The system folder (…\System32) joined with relative, e.g. "WindowsPowerShell\\v1.0\\powershell.exe".
std::string system_program(const std::string& relative);

}  // namespace tessaro::win
