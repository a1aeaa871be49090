#pragma once
// Read-only registry access as UTF-8.
#include <windows.h>

#include <optional>
#include <string>

namespace tessaro::win {

// A string value (REG_SZ / REG_EXPAND_SZ, not expanded); an empty value name reads the default.
std::optional<std::string> read_registry_string(HKEY root, const std::string& subkey, const std::string& value,
                                                REGSAM extra_access = 0);

}  // namespace tessaro::win
