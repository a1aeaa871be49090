#include <windows.h>

#include "runtime/process_map.h"
#include "runtime/wechat_program_name.h"
#include "core/win_handle.h"
#include "core/utf16.h"

namespace tessaro::runtime {
namespace {

// Holders keep the mutex only for one read and write of a small file; one that keeps it longer
// hangs, and the map is then changed without it rather than stopping the program for good.
constexpr DWORD kMutexWaitMs = 10'000;

}  // namespace

struct PidMapGuard::AcrossProcesses {
    Handle mutex;
    ~AcrossProcesses() { ReleaseMutex(mutex.get()); }
};

PidMapGuard::PidMapGuard() : in_process_(pid_map_lock()) {
    auto path = pid_map_path();
    if (!path) return;
    Handle mutex(CreateMutexW(nullptr, FALSE, widen(pid_map_mutex_name(*path)).c_str()));
    if (!mutex) return;
    // WAIT_ABANDONED: a holder ended without releasing it; the file is still whole (it is only
    // ever replaced by a rename), so the mutex is simply taken over.
    DWORD waited = WaitForSingleObject(mutex.get(), kMutexWaitMs);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) return;
    across_processes_ = std::make_unique<AcrossProcesses>(std::move(mutex));
}

PidMapGuard::~PidMapGuard() = default;

bool is_wechat_process_alive(std::uint32_t pid) {
    Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return false;
    DWORD exit_code = 0;
    bool exit_code_read = GetExitCodeProcess(process.get(), &exit_code) != 0;
    wchar_t image[1024];
    DWORD length = static_cast<DWORD>(std::size(image));
    bool image_read = QueryFullProcessImageNameW(process.get(), 0, image, &length) != 0;
    process.reset();
    if (!exit_code_read || exit_code != STILL_ACTIVE || !image_read) return false;
    // A reused process id running some other program is not this instance's WeChat.
    std::string path = narrow(std::wstring_view(image, length));
    return is_wechat_program_name(image_file_name(path));
}

}  // namespace tessaro::runtime
