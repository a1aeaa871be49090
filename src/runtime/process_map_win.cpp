/*
 * Tells whether a recorded process id is still a running WeChat. It opens the process for limited
 * queries, reads its exit code and image path, and accepts only an active process whose image file
 * name is a WeChat program name.
 */
#include <windows.h>

#include "runtime/process_map.h"
#include "runtime/wechat_program_name.h"
#include "core/win_handle.h"
#include "core/utf16.h"

namespace tessaro::runtime {

bool is_wechat_process_alive(std::uint32_t pid) {
    Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return false;
    DWORD exit_code = 0;
    bool exit_code_read = GetExitCodeProcess(process.get(), &exit_code) != 0;
    wchar_t image[1024];
    DWORD length = static_cast<DWORD>(std::size(image));
    bool image_read = QueryFullProcessImageNameW(process.get(), 0, image, &length) != 0;
    // Both answers are already read, so the handle is closed before the name is checked.
    process.reset();
    if (!exit_code_read || exit_code != STILL_ACTIVE || !image_read) return false;
    // A reused process id running some other program is not this instance's WeChat.
    std::string path = narrow(std::wstring_view(image, length));
    return is_wechat_program_name(image_file_name(path));
}

}  // namespace tessaro::runtime
