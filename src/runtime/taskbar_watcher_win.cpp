#include <windows.h>
#include <objbase.h>

#include "runtime/taskbar_watcher.h"
#include "core/win_handle.h"
#include "core/utf16.h"

namespace tessaro::runtime {

void run_taskbar_watcher(const std::string& id, const std::string& name) {
    SetLastError(ERROR_SUCCESS);  // only a name that already exists may leave ERROR_ALREADY_EXISTS
    HANDLE created = CreateMutexW(nullptr, FALSE, widen(taskbar_watcher_mutex_name(id)).c_str());
    bool taken = GetLastError() == ERROR_ALREADY_EXISTS;
    Handle mutex(created);
    if (!mutex || taken) return;  // another watcher, in this process or another, has the instance
    // A single-threaded apartment for the window property stores; left as it is afterwards.
    (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    watch_instance(id, name, system_watch_steps());
}

}  // namespace tessaro::runtime
