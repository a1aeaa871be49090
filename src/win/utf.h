#pragma once
// UTF-8 inside the program, UTF-16 only at the Win32 boundary.
#include <string>
#include <string_view>

namespace tessaro::win {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace tessaro::win
