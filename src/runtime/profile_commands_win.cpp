#include <windows.h>

#include "runtime/profile_commands.h"
#include "core/win_handle.h"
#include "core/utf16.h"

namespace tessaro::runtime {

void run_system_command(const SystemCommand& command) {
    std::wstring program = widen(command.program);
    std::wstring line = widen(command.command_line);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &si, &pi))
        return;
    Handle process(pi.hProcess), thread(pi.hThread);
    WaitForSingleObject(process.get(), INFINITE);
}

}  // namespace tessaro::runtime
