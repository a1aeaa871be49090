#pragma once
// The text a badge shows: the stored label's first visible characters, else the name's first
// character, else 微.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro::icon {

// Never empty.
std::string effective_badge_label(std::string_view badge_label, std::string_view name);

// The first n characters that are neither Unicode white space nor control characters
// (U+0000–U+001F, U+007F–U+009F).
std::string take_visible_chars(std::string_view text, std::size_t n);

// The text's characters; a malformed UTF-8 sequence counts as one U+FFFD.
std::vector<char32_t> code_points(std::string_view text);

}  // namespace tessaro::icon
