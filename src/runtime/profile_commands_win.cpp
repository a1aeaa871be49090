#include <windows.h>

#include "runtime/profile_commands.h"
#include "win/handle.h"
#include "win/utf.h"

namespace tessaro::runtime {

void run_system_command(const SystemCommand& command) {
    std::wstring program = win::widen(command.program);
    std::wstring line = win::widen(command.command_line);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &si, &pi))
        return;
    win::Handle process(pi.hProcess), thread(pi.hThread);
    WaitForSingleObject(process.get(), INFINITE);
}

}  // namespace tessaro::runtime
