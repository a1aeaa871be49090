#pragma once
// Read-only registry access as UTF-8.
#include <windows.h>

#include <optional>
#include <string>

namespace tessaro::win {

// A string value (REG_SZ / REG_EXPAND_SZ, not expanded); an empty value name reads the default.
std::optional<std::string> read_registry_string(HKEY root, const std::string& subkey, const std::string& value,
                                                REGSAM extra_access = 0);

// A value read as text with exactly the given access mask: REG_SZ and REG_EXPAND_SZ (not
// expanded) as they are, REG_MULTI_SZ with its strings joined by line feeds; trailing NULs dropped,
// invalid UTF-16 replaced by U+FFFD. Nothing when the key does not open, the value is missing or
// of another type.
std::optional<std::string> read_registry_text(HKEY root, const std::string& key_path, const std::string& value_name,
                                              REGSAM access);

}  // namespace tessaro::win
