#pragma once
// Paths of the build tree as the Windows side sees them (Wine maps / to Z:).
#include <string>

namespace tessaro::test {

inline std::string windows_path(std::string linux_path) {
    for (char& c : linux_path)
        if (c == '/') c = '\\';
    return "Z:" + linux_path;
}

inline std::string built_program(const std::string& relative) {
    return windows_path(std::string(TESSARO_BUILD_DIR) + "/" + relative);
}

}  // namespace tessaro::test
