/*
 * Describes errno codes through strerror and reads the current errno as the last error.
 */
#include "core/sys_error.h"

#include <cerrno>
#include <cstring>

namespace tessaro {

std::string describe(SysError error) {
    return std::string(std::strerror(error.code)) + " (os error " + std::to_string(error.code) + ")";
}

SysError last_sys_error() { return SysError{errno}; }

}  // namespace tessaro
