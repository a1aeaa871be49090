#pragma once
// Environment variables as UTF-8.
#include <optional>
#include <string>

namespace tessaro {

// The variable's value, or nothing when it is not set.
std::optional<std::string> env_var(const char* name);

}  // namespace tessaro
