/*
 * Describes Win32 error codes through the system's message table, converted from UTF-16 to UTF-8,
 * and reads GetLastError as the last error.
 */
#include "core/sys_error.h"

#include <windows.h>

#include "core/utf16.h"

namespace tessaro {

std::string describe(SysError error) {
    wchar_t* buffer = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, static_cast<DWORD>(error.code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring message;
    // When the system has no message for the code, n is 0, so only " (os error N)" is returned.
    if (n && buffer) message.assign(buffer, n);
    if (buffer) LocalFree(buffer);
    while (!message.empty() && iswspace(message.back())) message.pop_back();
    return narrow(message) + " (os error " + std::to_string(error.code) + ")";
}

SysError last_sys_error() { return SysError{static_cast<int>(GetLastError())}; }

}  // namespace tessaro
