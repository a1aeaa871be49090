#pragma once
// How PowerShell's output becomes the time text; apart from the process start so it can be
// checked with any bytes.
#include <string>
#include <string_view>

namespace tessaro::app {

// The bytes as UTF-8, each maximal invalid sequence replaced by one U+FFFD (as a lossy
// decoder does), trimmed of Unicode white space at both ends.
std::string time_text_from_output(std::string_view bytes);

}  // namespace tessaro::app
