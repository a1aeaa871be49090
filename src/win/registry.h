#pragma once
// Read-only registry access as UTF-8: one reader for the whole program.
#include <windows.h>

#include <optional>
#include <string>

namespace tessaro::win {

// Which value types read_registry_text takes as text.
enum class RegistryText {
    strings,                 // REG_SZ and REG_EXPAND_SZ only
    strings_and_multi,       // those, and REG_MULTI_SZ with its strings joined by line feeds
};

// A value read as text with exactly the given access mask: REG_SZ and REG_EXPAND_SZ (not
// expanded) as they are, REG_MULTI_SZ (when accepted) with its strings joined by line feeds;
// trailing NULs dropped, invalid UTF-16 replaced by U+FFFD. An empty value name reads the
// default value. Nothing when the key does not open, the value is missing or of another type.
std::optional<std::string> read_registry_text(HKEY root, const std::string& key_path, const std::string& value_name,
                                              REGSAM access, RegistryText types = RegistryText::strings_and_multi);

// A string value (REG_SZ / REG_EXPAND_SZ, not expanded), read with KEY_QUERY_VALUE and extra_access.
inline std::optional<std::string> read_registry_string(HKEY root, const std::string& subkey, const std::string& value,
                                                       REGSAM extra_access = 0) {
    return read_registry_text(root, subkey, value, KEY_QUERY_VALUE | extra_access, RegistryText::strings);
}

}  // namespace tessaro::win
