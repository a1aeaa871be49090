#pragma once
// A path as UTF-8 text for what the shell and the taskbar are given. A Windows path may hold
// UTF-16 that is no valid Unicode (an unpaired surrogate); that becomes U+FFFD here instead of the
// exception fs::to_utf8 throws, which would end a watcher thread, and with it the program.
#include <string>

#include "core/fs.h"
#ifdef _WIN32
#include "core/utf16.h"
#endif

namespace tessaro::runtime {

inline std::string path_text(const fs::Path& path) {
#ifdef _WIN32
    return narrow(path.native());
#else
    return fs::to_utf8(path);  // bytes as they are: nothing to replace
#endif
}

}  // namespace tessaro::runtime
