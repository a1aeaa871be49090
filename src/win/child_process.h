#pragma once
// The one way this program starts other programs. Every child inherits exactly the standard
// handles it is given and nothing else (an explicit handle list), so no child ever holds another
// child's pipe end: a capture still ends when its own child ends, even while a WeChat started by a
// launch runs for days.
#include <windows.h>

#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "core/sys_error.h"
#include "core/win_handle.h"

namespace tessaro::win {

struct ChildSpec {
    std::wstring application;               // absolute path of the program file
    std::wstring command_line;              // the whole command line, program first
    const std::wstring* environment = nullptr;  // a Unicode block (environment_block_with), or ours
    std::wstring working_folder;            // empty: ours
    DWORD creation_flags = 0;               // CREATE_UNICODE_ENVIRONMENT is added with an environment
    // The child's standard handles; null ones are left unset. They need not be inheritable: the
    // child gets inheritable copies, made for it alone. With none given it inherits nothing.
    HANDLE std_input = nullptr;
    HANDLE std_output = nullptr;
    HANDLE std_error = nullptr;
};

struct Child {
    Handle process;
    Handle thread;
    DWORD pid = 0;
};

std::expected<Child, SysError> start_child(const ChildSpec& plan);

// This process's own standard handles (those it has) become the child's.
void share_own_std_handles(ChildSpec& plan);

// Our environment with each (name, value) set, names compared without regard to case, as a
// Unicode environment block.
std::wstring environment_block_with(const std::vector<std::pair<std::wstring, std::wstring>>& variables);

// program and args as one command line, quoted as the C runtime reads it back.
std::wstring command_line_of(const std::string& program, const std::vector<std::string>& args);

struct Finished {
    unsigned long exit_code = 0;
    std::string output;        // standard output as bytes (with standard error when merged)
    std::string error_output;  // standard error as bytes, when kept apart
};

// Where the program's standard error goes: into `output`, as a console would show both, or
// apart into `error_output` for callers that read a value from the output.
enum class ErrorStream { into_output, apart };

// Runs program (an absolute path) with args, without a console window, standard input empty,
// standard output and error captured, and waits for it to end.
std::expected<Finished, SysError> run_captured(const std::string& program, const std::vector<std::string>& args,
                                               ErrorStream errors = ErrorStream::into_output);

// Runs the program without a console window and without standard handles (nothing captured) and
// waits for it to end; its exit code.
std::expected<unsigned long, SysError> run_quietly(const std::wstring& program, const std::wstring& command_line);
std::expected<unsigned long, SysError> run_quietly(const std::string& program, const std::vector<std::string>& args);

// The system folder (…\System32) joined with relative, e.g. "WindowsPowerShell\\v1.0\\powershell.exe".
std::string system_program(const std::string& relative);

}  // namespace tessaro::win
