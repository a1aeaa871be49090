#pragma once
#include <string_view>

namespace tessaro::win {

// A warning box without owner, captioned with the product name; returns when it is closed.
void show_warning_box(std::string_view text);

}  // namespace tessaro::win
