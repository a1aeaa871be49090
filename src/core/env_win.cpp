/*
 * Reads an environment variable through the wide Windows call, converting the name to UTF-16 and
 * the value back to UTF-8.
 */
#include <windows.h>

#include "core/env.h"
#include "core/utf16.h"

namespace tessaro {

std::optional<std::string> env_var(const char* name) {
    std::wstring wname = widen(name);
    // Cleared first so that a zero return can be told apart: not found gives nothing, and any
    // other outcome gives an empty value.
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (n == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
    }
    // n counts the terminating NUL, and the second call returns the length without it, so the
    // resize drops it.
    std::wstring value(n, L'\0');
    DWORD got = GetEnvironmentVariableW(wname.c_str(), value.data(), n);
    value.resize(got);
    return narrow(value);
}

}  // namespace tessaro
