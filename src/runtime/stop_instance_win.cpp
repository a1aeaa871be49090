#include <windows.h>

#include <string>
#include <vector>

#include "runtime/stop_instance.h"
#include "win/child_process.h"

namespace tessaro::runtime {

void run_taskkill(std::uint32_t pid, bool forced) {
    // From the system folder by its full path, so no file of the same name elsewhere on the search
    // path (the current folder included) is ever started in its place.
    std::vector<std::string> args{"/PID", std::to_string(pid), "/T"};
    if (forced) args.push_back("/F");
    // Nothing is captured: its output is of no use. Whether it started and how it ended does not
    // matter either: the process checks that follow decide.
    (void)win::run_quietly(win::system_program("taskkill.exe"), args);
}

std::shared_ptr<void> hold_process(std::uint32_t pid) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process) return nullptr;
    return std::shared_ptr<void>(process, CloseHandle);
}

}  // namespace tessaro::runtime
