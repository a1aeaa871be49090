/*
 * Shows text in a modal warning box with no owner window, converted to UTF-16 first.
 */
#include <windows.h>

#include "win/message_box.h"
#include "core/utf16.h"

namespace tessaro::win {

void show_warning_box(std::string_view text) {
    std::wstring wide = widen(text);
    MessageBoxW(nullptr, wide.c_str(), L"Tessaro", MB_ICONWARNING);
}

}  // namespace tessaro::win
