#pragma once
// Sending a window its icons, apart so it can be checked against stand-ins for the two system
// calls: Windows does not always set the last error when a send gives up on a hung window, and
// Wine always does, so only a stand-in shows that case here.
#include <windows.h>

#include "runtime/taskbar_identity.h"

namespace tessaro::runtime {

struct IconMessageCalls {
    decltype(&SendMessageTimeoutW) send = SendMessageTimeoutW;
    decltype(&IsWindow) is_window = IsWindow;
};

// WM_SETICON, big then small, each with a short bound. False when the window still exists but did
// not take them (a hung WeChat), so it is tried again; a window that has gone counts as done.
bool send_window_icons(HWND window, const IconPair& icons, const IconMessageCalls& calls = {});

}  // namespace tessaro::runtime
