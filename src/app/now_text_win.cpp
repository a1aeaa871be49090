#include "app/now_text.h"

#include "core/text.h"
#include "win/child_process.h"
#include "win/utf.h"

namespace tessaro::app {
namespace {

// Invalid UTF-8 becomes U+FFFD, as a lossy decoder would.
std::string decode_lossy(const std::string& bytes) {
    if (is_valid_utf8(bytes)) return bytes;
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t len = 1;
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0xF0) len = 4;
        else if (c >= 0xE0) len = 3;
        else if (c >= 0xC0) len = 2;
        if (len > 1 && i + len <= bytes.size() && is_valid_utf8(std::string_view(bytes).substr(i, len))) {
            out.append(bytes, i, len);
            i += len;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

}  // namespace

std::string now_text() {
    // By absolute path: a bare name would be searched in the current folder first.
    auto finished = win::run_captured(win::system_program("WindowsPowerShell\\v1.0\\powershell.exe"),
                                      {"-NoProfile", "-Command", "Get-Date -Format 'yyyy-MM-dd HH:mm'"});
    if (!finished || finished->exit_code != 0) return "未知时间";
    return std::string(trim_white_space(decode_lossy(finished->output)));
}

}  // namespace tessaro::app
