#include "app/now_text.h"

#include "app/now_text_output.h"
#include "win/child_process.h"
#include "core/utf16.h"

namespace tessaro::app {

std::string now_text() {
    // By absolute path: a bare name would be searched in the current folder first.
    return now_text_using(win::system_program("WindowsPowerShell\\v1.0\\powershell.exe"));
}

std::string now_text_using(const std::string& powershell) {
    // Standard error apart: a warning there must not become part of the time text.
    auto finished = win::run_captured(powershell, {"-NoProfile", "-Command", "Get-Date -Format 'yyyy-MM-dd HH:mm'"},
                                      win::ErrorStream::apart);
    if (!finished || finished->exit_code != 0) return "未知时间";
    return time_text_from_output(finished->output);
}

}  // namespace tessaro::app
