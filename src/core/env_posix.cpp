/*
 * Reads an environment variable with getenv and copies its bytes unchanged; an unset variable
 * gives nothing.
 */
#include "core/env.h"

#include <cstdlib>

namespace tessaro {

std::optional<std::string> env_var(const char* name) {
    if (const char* value = std::getenv(name)) return std::string(value);
    return std::nullopt;
}

}  // namespace tessaro
