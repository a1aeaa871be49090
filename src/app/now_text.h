#pragma once
#include <string>

namespace tessaro::app {

// The local time as "yyyy-MM-dd HH:mm" from PowerShell's Get-Date; "未知时间" when PowerShell
// cannot be started or fails.
std::string now_text();

// The same with PowerShell at the given path.
std::string now_text_using(const std::string& powershell);

}  // namespace tessaro::app
