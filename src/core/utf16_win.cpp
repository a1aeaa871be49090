/*
 * Converts between UTF-8 and UTF-16 with the system's converters, each in two calls: one to learn
 * the output length and one to fill a string of that size.
 */
#include "core/utf16.h"

#include <windows.h>

namespace tessaro {

std::wstring widen(std::string_view utf8) {
    // Empty input returns early because the converters fail when given a length of zero.
    if (utf8.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

// Unpaired surrogates become U+FFFD, as the system's own converter does.
std::string narrow(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace tessaro
