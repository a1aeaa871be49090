#pragma once
// Small text helpers shared by the readers and the page records.
#include <string>
#include <string_view>

namespace tessaro {

bool is_valid_utf8(std::string_view text);

// ASCII white space only; used for trimming process output and file contents.
std::string_view trim_ascii(std::string_view text);

}  // namespace tessaro
