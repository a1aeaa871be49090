#pragma once
// UTF-8 inside the program, UTF-16 only at the Win32 boundary (Windows builds only).
#include <string>
#include <string_view>

namespace tessaro {

std::wstring widen(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view utf16);

}  // namespace tessaro
