#pragma once
// Small text helpers shared by the readers and the page records.
#include <string>
#include <string_view>

namespace tessaro {

bool is_valid_utf8(std::string_view text);

// Equal when ASCII letters are compared without regard to case; other bytes must match exactly.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// ASCII white space only.
std::string_view trim_ascii(std::string_view text);

// Removes Unicode White_Space (tab … carriage return, space, U+0085, U+00A0, U+1680,
// U+2000–U+200A, U+2028, U+2029, U+202F, U+205F, U+3000) from both ends of UTF-8 text.
std::string_view trim_white_space(std::string_view text);

}  // namespace tessaro
