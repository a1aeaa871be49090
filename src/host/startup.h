#pragma once

namespace tessaro::host {

// Reads the command line and runs shortcut-launch mode (returns when done) or window mode
// (does not return: the process ends with the window).
void run();

}  // namespace tessaro::host
