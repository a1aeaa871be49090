#pragma once
// A failed system call: its code and how it is shown to the user.
#include <string>

namespace tessaro {

struct SysError {
    int code = 0;  // GetLastError() on Windows, errno elsewhere
};

// The system's message for the code, trailing white space removed, then " (os error N)".
std::string describe(SysError error);

SysError last_sys_error();

}  // namespace tessaro
