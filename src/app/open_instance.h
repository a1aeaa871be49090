#pragma once
// Opening an instance: make sure its WeChat runs, then its icon file and taskbar watcher.
#include <string_view>

#include "core/result.h"

namespace tessaro::app {

// Loads the store, finds the instance and WeChat, and launches (or focuses) it.
Status open_instance(std::string_view id);

// After a successful open: the icon file, then the watcher (inline in shortcut-launch mode,
// on a thread of its own in window mode). Never fails.
void after_instance_opened(std::string_view id, bool inline_watch);

}  // namespace tessaro::app
